#pragma once

#include "platform/app/Application.h"
#include "platform/core/ORVError.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace orv::platform {

//! The response-information key of the text typed into a notification's reply field.
inline const QString PushActionResponseTypedTextKey = QStringLiteral("PushActionResponseTypedTextKey");

//! Receives the remote-push events. Called on the thread that reports the event (the main
//! thread for a host that follows the contract), holding no lock.
class PushRegistryDelegate {
public:
    using CompletionHandler = std::function<void()>;

    virtual ~PushRegistryDelegate() = default;

    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken) {
        (void)deviceToken;
    }
    virtual void didFailToRegisterForRemoteNotificationsWithError(const ORVError& error) { (void)error; }
    //! A payload arrived; `state` is the application's state when it did.
    virtual void didReceiveRemoteNotification(const QVariantMap& payload, ApplicationState state) {
        (void)payload;
        (void)state;
    }
    //! The user chose an action of a remote notification. Answers whether the delegate takes the
    //! call: one that does owns the completion and calls it exactly once.
    virtual bool handleActionWithIdentifier(const QString& identifier, const QVariantMap& payload,
                                            const QVariantMap& responseInfo,
                                            const CompletionHandler& completionHandler) {
        (void)identifier;
        (void)payload;
        (void)responseInfo;
        (void)completionHandler;
        return false;
    }
};

//! The desktop has no remote-push service of its own: the host, or a push connector it links,
//! reports here the device token, a failed registration, each incoming payload and each action
//! chosen on a remote notification. The library's delegate sees every event first, the host's
//! delegate after it; an action goes to one of them only (the library's when it takes it), and
//! one that neither takes is completed here, so each completion runs exactly once.
//!
//! Both delegates are held weakly. Every method may be called from any thread.
class PushRegistry {
public:
    static PushRegistry& shared();

    PushRegistry();
    ~PushRegistry();
    PushRegistry(const PushRegistry&) = delete;
    PushRegistry& operator=(const PushRegistry&) = delete;

    //! The host's delegate.
    std::shared_ptr<PushRegistryDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<PushRegistryDelegate>& delegate);
    //! The library's delegate, ahead of the host's.
    std::shared_ptr<PushRegistryDelegate> libraryDelegate() const;
    void setLibraryDelegate(const std::shared_ptr<PushRegistryDelegate>& delegate);

    //! Asks for remote notifications: the connector's registration handler runs (at once when
    //! one is set, else as soon as one is set).
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;
    //! What a push connector does to register (it reports the token or the failure back here).
    void setRegistrationHandler(std::function<void()> handler);

    // Events, as the host or its connector reports them.
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken);
    void didFailToRegisterForRemoteNotificationsWithError(const ORVError& error);
    //! The application's current state goes with the payload.
    void didReceiveRemoteNotification(const QVariantMap& payload);
    void didReceiveRemoteNotification(const QVariantMap& payload, ApplicationState state);
    void handleActionWithIdentifier(const QString& identifier, const QVariantMap& payload,
                                    const QVariantMap& responseInfo, PushRegistryDelegate::CompletionHandler completionHandler);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace orv::platform
