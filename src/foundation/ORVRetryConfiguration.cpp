/*
 * Loads and saves the retry policy and works out the randomised wait before a retry. The four
 * values are separate atomics, readable without a lock but not as one consistent set; the random
 * source has its own mutex.
 */
#include "foundation/ORVRetryConfiguration.h"

#include "foundation/ORVConfigJson.h"
#include "foundation/ORVPersistence.h"
#include "platform/store/UserDefaults.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {
// Zero stands for "not set", so a stored 0 cannot be told from a missing key.
qint32 orDefault(qint32 value, qint32 fallback) {
    return value == 0 ? fallback : value;
}
} // namespace

ORVRetryConfiguration::ORVRetryConfiguration() {
    loadValues();
}

void ORVRetryConfiguration::loadValues() {
    using orv::configjson::clampToInt32;
    ORVPersistence::sharedPersistence()->ensureProtectedDataAvailable([this] {
        auto& defaults = orv::platform::UserDefaults::standard();
        const auto read = [&defaults](const QString& key) {
            return clampToInt32(static_cast<double>(defaults.integerForKey(defaultsKeyForKey(key))));
        };
        aggressive_.store(read(BaseRetryIntervalAggressiveKey));
        regular_.store(read(BaseRetryIntervalRegularKey));
        maxRetries_.store(read(MaxRetriesKey));
        multiplier_.store(read(BackoffMultiplierKey));
    });
    aggressive_.store(orDefault(aggressive_.load(), DefaultBaseRetryIntervalAggressive));
    regular_.store(orDefault(regular_.load(), DefaultBaseRetryIntervalRegular));
    maxRetries_.store(orDefault(maxRetries_.load(), DefaultMaxRetries));
    multiplier_.store(orDefault(multiplier_.load(), DefaultRetryBackoffMultiplier));
}

void ORVRetryConfiguration::save() {
    // Read up front so that the block captures plain numbers and does not refer to this object.
    const qint32 aggressive = aggressive_.load();
    const qint32 regular = regular_.load();
    const qint32 maxRetries = maxRetries_.load();
    const qint32 multiplier = multiplier_.load();
    ORVPersistence::sharedPersistence()->ensureProtectedDataAvailable([=] {
        auto& defaults = orv::platform::UserDefaults::standard();
        defaults.setInteger(aggressive, defaultsKeyForKey(BaseRetryIntervalAggressiveKey));
        defaults.setInteger(regular, defaultsKeyForKey(BaseRetryIntervalRegularKey));
        defaults.setInteger(maxRetries, defaultsKeyForKey(MaxRetriesKey));
        defaults.setInteger(multiplier, defaultsKeyForKey(BackoffMultiplierKey));
    });
}

qint64 ORVRetryConfiguration::jitteredWaitIntervalWithBaseInterval(qint64 baseInterval, qint32 retryCount) const {
    // Worked out in floating point, where a large power cannot overflow an integer. Base 15 with
    // multiplier 2 gives 15 for retry 0 and 120 for retry 3.
    const double product =
        static_cast<double>(baseInterval) * std::pow(static_cast<double>(retryBackoffMultiplier()), retryCount);
    // Base 60, multiplier 2 and retry 20 give 62,914,560, which is cut to 86,400.
    const qint64 w = std::min<qint64>(orv::configjson::clampToInt32(product), MaximumBackoffInterval);
    if (w <= 0) {
        return 0;
    }
    // For w = 120 the range is 40, so the wait lies between 80 and 119. For w = 2 the range is 0
    // and the wait is 1.
    const qint64 range = w / 3;
    qint64 jitter = 0;
    if (range > 0) {
        RandomSource source;
        {
            // Copied so that the source runs without the lock held.
            std::lock_guard lock(randomMutex_);
            source = random_;
        }
        jitter = source ? source(range) : static_cast<qint64>(QRandomGenerator::global()->bounded(range));
        // Holds a custom source to the promised range, which keeps the wait below w.
        jitter = std::clamp<qint64>(jitter, 0, range - 1);
    }
    return (2 * w) / 3 + jitter;
}

void ORVRetryConfiguration::setRandomSource(RandomSource source) {
    std::lock_guard lock(randomMutex_);
    random_ = std::move(source);
}
