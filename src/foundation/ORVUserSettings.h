#pragma once

#include "foundation/ORVRealtimeSettings.h"
#include "foundation/ORVRemoteObject.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>

//! A user's server-side settings (profile upload, typing, realtime), read from the "settings"
//! object that travels beside "appUser" in the service's user replies. Never fetched on its own.
class ORVUserSettings : public ORVRemoteObject {
public:
    ORVUserSettings();

    //! Fills the record from the "settings" object; every field is overwritten on each reading,
    //! so a missing key gives NO, nil or 0 and nothing of an earlier reply survives.
    void deserialize(const QJsonObject& settings) override;
    //! Nothing to send.
    QJsonObject serialize() const override { return {}; }
    QString remotePath() const override { return QStringLiteral(""); }

    //! Never null.
    std::shared_ptr<ORVRealtimeSettings> realtime() const { return realtime_; }
    bool profileEnabled() const { return profileEnabled_.load(); }
    void setProfileEnabled(bool value) { profileEnabled_.store(value); }
    qint32 uploadInterval() const { return uploadInterval_.load(); }
    void setUploadInterval(qint32 value) { uploadInterval_.store(value); }
    bool typingEnabled() const { return typingEnabled_.load(); }
    void setTypingEnabled(bool value) { typingEnabled_.store(value); }

private:
    const std::shared_ptr<ORVRealtimeSettings> realtime_;
    std::atomic<bool> profileEnabled_{false};
    std::atomic<qint32> uploadInterval_{0};
    std::atomic<bool> typingEnabled_{false};
};
