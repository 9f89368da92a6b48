#pragma once

#include "foundation/ORVRemoteObject.h"
#include "model/ORVInnerUser.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class ORVUser;
class ORVUserSettings;
using ORVUserPtr = std::shared_ptr<ORVUser>;

//! The sizes above which the property check warns.
inline constexpr qint32 ORVMaxUserPropertyKeyBytes = 100;
inline constexpr qint32 ORVMaxUserPropertyValueBytes = 800;

//! User-defaults key of the pending profile, one for the installation.
inline const QString ORVUserNSUserDefaultsKey = QStringLiteral("ORVUserNSUserDefaultsKey");

//! The app user as the library knows it: identifiers, flags from the service, server-side
//! settings, clients, and the profile held twice: the server's copy and the pending local changes
//! (kept in user defaults until an upload consolidates them).
//!
//! Safe from any thread: the user's fields and both copies are guarded by the user's lock, which is
//! never held while user defaults are written (that work hops to the main thread) or while anything
//! else is called out.
class ORVUser : public ORVRemoteObject {
public:
    //! Empty local and server copies and new, empty settings.
    ORVUser();
    ~ORVUser() override;
    ORVUser(const ORVUser&) = delete;
    ORVUser& operator=(const ORVUser&) = delete;

    //! The process-wide current user, swapped atomically.
    static ORVUserPtr currentUser();
    static void setCurrentUser(const ORVUserPtr& user);

    // Profile: the pending value when there is one, else the server's.
    QString firstName() const;
    QString lastName() const;
    QString email() const;
    QDateTime signedUpAt() const;
    //! Setting the server's value clears the pending change; any other value (absent included)
    //! becomes the pending value, and so does every value set while an upload is under way. The
    //! pending copy is then stored.
    void setFirstName(const QString& value);
    void setLastName(const QString& value);
    void setEmail(const QString& value);
    void setSignedUpAt(const QDateTime& value);

    //! The pending custom properties with the server's added on top (the server wins on a key).
    QVariantMap metadata() const;
    //! Checks the properties, then pends each whose value differs from the server's and drops the
    //! pending change of each that equals it (while an upload is under way, every one is pended);
    //! the pending copy is then stored.
    void addMetadata(const QVariantMap& metadata);
    //! The property check alone: logs the size and type warnings; values of another type than
    //! string, number, boolean or date become their textual description.
    static QVariantMap validateMetadata(const QVariantMap& metadata);

    //! Loads or stores the pending copy in user defaults (on the main thread, while protected data
    //! is available; otherwise nothing happens).
    void readLocalMetadata();
    void storeLocalMetadata();

    // Change tracking for the profile upload.
    bool isModified() const;
    void removeRedundancyFromLocalObject();
    //! Folds what the last `serialize` carried into the server copy and drops those pending changes;
    //! changes made since stay pending. The pending copy is then stored.
    void consolidateMetadata();
    //! Drops every pending custom property in memory; names, e-mail and sign-up date stay.
    void clearLocalMetadata();

    // Remote object.
    //! The pending copy's JSON; while the user has no service identifier, also "userId" (the
    //! external identifier, when present) and "client".
    QJsonObject serialize() const override;
    //! Reads R."appUser" and R."settings"; without "appUser" nothing changes.
    void deserialize(const QJsonObject& reply) override;
    //! "/v2/apps/<appId>/appusers/<userId>", percent-encoded segments; null while either is absent.
    QString remotePath() const override;
    //! The profile upload; the fetch uses the default, "GET".
    std::optional<QString> synchronizeMethod() const override { return QStringLiteral("PUT"); }

    // Stored fields.
    QString userId() const;
    void setUserId(const QString& value);
    QString externalId() const;
    void setExternalId(const QString& value);
    ORVInnerUserPtr localCopy() const;
    void setLocalCopy(const ORVInnerUserPtr& value);
    ORVInnerUserPtr remoteCopy() const;
    void setRemoteCopy(const ORVInnerUserPtr& value);
    bool conversationStarted() const;
    void setConversationStarted(bool value);
    bool hasPaymentInfo() const;
    void setHasPaymentInfo(bool value);
    bool credentialRequired() const;
    void setCredentialRequired(bool value);
    QJsonObject cardInfo() const;
    void setCardInfo(const QJsonObject& value);
    QString appId() const;
    void setAppId(const QString& value);
    std::shared_ptr<ORVUserSettings> settings() const;
    void setSettings(const std::shared_ptr<ORVUserSettings>& value);
    QJsonArray clients() const;
    void setClients(const QJsonArray& value);

private:
    using InnerFields = QString ORVInnerUser::Fields::*;
    //! The pending copy's JSON, read under the lock.
    QJsonObject localJson() const;
    void setProfileField(InnerFields field, const QString& value);
    QString profileField(InnerFields field) const;

    mutable std::mutex mutex_;
    QString userId_;
    QString externalId_;
    ORVInnerUserPtr localCopy_;
    ORVInnerUserPtr remoteCopy_;
    bool conversationStarted_ = false;
    bool hasPaymentInfo_ = false;
    bool credentialRequired_ = false;
    QJsonObject cardInfo_;
    QString appId_;
    std::shared_ptr<ORVUserSettings> settings_;
    QJsonArray clients_;
    //! What the last `serialize` carried of the pending copy, for `consolidateMetadata`; set while
    //! that upload is under way, when every change stays pending whatever its value.
    mutable std::optional<QJsonObject> uploaded_;
};
