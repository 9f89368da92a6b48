#include "foundation/ORVRetryConfiguration.h"

#include "foundation/ORVConfigJson.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {
qint32 orDefault(qint32 value, qint32 fallback) {
    return value == 0 ? fallback : value;
}
} // namespace

ORVRetryConfiguration::ORVRetryConfiguration() {
    loadValues();
}

void ORVRetryConfiguration::loadValues() {
    // Stored values arrive with the user-defaults store; until then every launch uses the defaults.
    aggressive_.store(orDefault(aggressive_.load(), DefaultBaseRetryIntervalAggressive));
    regular_.store(orDefault(regular_.load(), DefaultBaseRetryIntervalRegular));
    maxRetries_.store(orDefault(maxRetries_.load(), DefaultMaxRetries));
    multiplier_.store(orDefault(multiplier_.load(), DefaultRetryBackoffMultiplier));
}

void ORVRetryConfiguration::save() {}

qint64 ORVRetryConfiguration::jitteredWaitIntervalWithBaseInterval(qint64 baseInterval, qint32 retryCount) const {
    const double product =
        static_cast<double>(baseInterval) * std::pow(static_cast<double>(retryBackoffMultiplier()), retryCount);
    const qint64 w = std::min<qint64>(orv::configjson::clampToInt32(product), MaximumBackoffInterval);
    if (w <= 0) {
        return 0;
    }
    const qint64 range = w / 3;
    qint64 jitter = 0;
    if (range > 0) {
        RandomSource source;
        {
            std::lock_guard lock(randomMutex_);
            source = random_;
        }
        jitter = source ? source(range) : static_cast<qint64>(QRandomGenerator::global()->bounded(range));
        jitter = std::clamp<qint64>(jitter, 0, range - 1);
    }
    return (2 * w) / 3 + jitter;
}

void ORVRetryConfiguration::setRandomSource(RandomSource source) {
    std::lock_guard lock(randomMutex_);
    random_ = std::move(source);
}
