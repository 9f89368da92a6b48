#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

//! The REST retry policy: base intervals, retry budget and back-off multiplier. Built-in defaults
//! replace stored zeros; the policy is kept in the user defaults between launches under keys that
//! are global to the installation.
class ORVRetryConfiguration {
public:
    //! Gives a uniformly random whole number in [0, upperExclusive); upperExclusive is above 0.
    using RandomSource = std::function<qint64(qint64 upperExclusive)>;

    inline static const QString BaseRetryIntervalAggressiveKey = QStringLiteral("ORVBaseRetryIntervalAggressive");
    inline static const QString BaseRetryIntervalRegularKey = QStringLiteral("ORVBaseRetryIntervalRegular");
    inline static const QString MaxRetriesKey = QStringLiteral("ORVMaxRetries");
    inline static const QString BackoffMultiplierKey = QStringLiteral("ORVBackoffMultiplier");

    inline static constexpr qint32 DefaultBaseRetryIntervalAggressive = 15;
    inline static constexpr qint32 DefaultBaseRetryIntervalRegular = 60;
    inline static constexpr qint32 DefaultMaxRetries = 5;
    inline static constexpr qint32 DefaultRetryBackoffMultiplier = 2;
    //! The back-off before jitter never exceeds a day, so waits stay far from any overflow.
    inline static constexpr qint64 MaximumBackoffInterval = 24 * 60 * 60;

    //! Loads the stored policy (loadValues).
    ORVRetryConfiguration();

    //! Reads the four values from the user defaults (a missing key reads 0), then replaces each
    //! 0 by its default. Negative stored values stay.
    void loadValues();
    //! Writes the four current values to the user defaults.
    void save();
    //! The user-defaults key of a value: the key itself.
    static QString defaultsKeyForKey(const QString& key) { return key; }

    //! The wait in whole seconds before retry number retryCount (from 0): with
    //! w = trunc(base × multiplier^retryCount), capped at MaximumBackoffInterval, the wait is
    //! (2w)/3 plus a random whole number in [0, w/3). A w of 0 or below, or an empty random
    //! range, contributes nothing, so the result is never negative.
    qint64 jitteredWaitIntervalWithBaseInterval(qint64 baseInterval, qint32 retryCount) const;

    //! Replaces the random source (tests); an empty function restores the system's.
    void setRandomSource(RandomSource source);

    qint32 baseRetryIntervalAggressive() const { return aggressive_.load(); }
    void setBaseRetryIntervalAggressive(qint32 value) { aggressive_.store(value); }
    qint32 baseRetryIntervalRegular() const { return regular_.load(); }
    void setBaseRetryIntervalRegular(qint32 value) { regular_.store(value); }
    qint32 maxRetries() const { return maxRetries_.load(); }
    void setMaxRetries(qint32 value) { maxRetries_.store(value); }
    qint32 retryBackoffMultiplier() const { return multiplier_.load(); }
    void setRetryBackoffMultiplier(qint32 value) { multiplier_.store(value); }

private:
    std::atomic<qint32> aggressive_{0};
    std::atomic<qint32> regular_{0};
    std::atomic<qint32> maxRetries_{0};
    std::atomic<qint32> multiplier_{0};
    mutable std::mutex randomMutex_;
    RandomSource random_;
};
