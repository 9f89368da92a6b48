#pragma once

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <mutex>

//! The realtime endpoint and connection policy of a user, as the service's "settings"."realtime"
//! gives them. Until a reply fills it, realtime is off and every value is empty or 0.
//! Readable and writable from any thread.
class ORVRealtimeSettings {
public:
    ORVRealtimeSettings() = default;

    //! Takes the "realtime" object; every field is overwritten (a missing key gives NO, nil or 0).
    void deserialize(const QJsonObject& realtime);

    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool value) { enabled_.store(value); }
    //! The Bayeux endpoint; null until a reply gives one.
    QString baseUrl() const;
    void setBaseUrl(const QString& value);
    qint32 retryInterval() const { return retryInterval_.load(); }
    void setRetryInterval(qint32 value) { retryInterval_.store(value); }
    qint32 maxConnectionAttempts() const { return maxConnectionAttempts_.load(); }
    void setMaxConnectionAttempts(qint32 value) { maxConnectionAttempts_.store(value); }
    qint32 connectionDelay() const { return connectionDelay_.load(); }
    void setConnectionDelay(qint32 value) { connectionDelay_.store(value); }

private:
    std::atomic<bool> enabled_{false};
    mutable std::mutex mutex_;
    QString baseUrl_;
    std::atomic<qint32> retryInterval_{0};
    std::atomic<qint32> maxConnectionAttempts_{0};
    std::atomic<qint32> connectionDelay_{0};
};
