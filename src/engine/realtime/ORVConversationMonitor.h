#pragma once

#include "engine/ORVConversationMonitorProtocol.h"
#include "engine/realtime/ORVConversationMonitorListener.h"
#include "engine/realtime/ORVQVFayeClientDelegate.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ORVAuthenticationDelegate;
class ORVConfig;
class ORVSettings;
class ORVUser;

//! Posted (object the monitor, no user information) on the main thread whenever the monitor's
//! connecting state may have changed: a delayed connect starts or ends without a connection, the
//! user's channel is subscribed, the client disconnects or reports a failure.
inline const QString ORVConversationMonitorDidChangeConnectionStatusNotification =
    QStringLiteral("ORVConversationMonitorDidChangeConnectionStatusNotification");

//! The realtime side of one user's graph: decides whether the connection may start, opens it
//! after the realtime connection delay (or at once), subscribes the user's channel with the
//! user's identity in the subscription's "ext", reacts to the service's unknown-client and
//! invalid-authorisation refusals, reconnects when the network returns, and hands every message
//! of the channel to its listener.
//!
//! Threads: the monitor lives on the main thread with its Bayeux client. Its state may be read
//! from any thread; every call made elsewhere is queued to the main thread (in order) and
//! returns at once, and a client it replaces or drops is released there. Listener, notification
//! and the host's token request are called on the main thread, with no lock held.
//!
//! Create with initWithUser().
class ORVConversationMonitor final : public ORVConversationMonitorProtocol,
                                     public ORVQVFayeClientDelegate,
                                     public std::enable_shared_from_this<ORVConversationMonitor> {
    struct Token {
        explicit Token() = default;
    };

public:
    //! Renewals asked of the host for "invalid_auth" refusals between two subscriptions of the
    //! user's channel; further refusals are only reported, as the REST client does.
    static constexpr int MaximumTokenRenewals = 5;

    //! Keeps the user, the configuration and the settings (application identifier and
    //! credentials of the subscription), the host's delegate weakly; both flags NO.
    static std::shared_ptr<ORVConversationMonitor>
    initWithUser(std::shared_ptr<ORVUser> user, std::shared_ptr<ORVConfig> config,
                 std::shared_ptr<ORVSettings> settings,
                 std::weak_ptr<ORVAuthenticationDelegate> authenticationDelegate);
    ORVConversationMonitor(std::shared_ptr<ORVUser> user, std::shared_ptr<ORVConfig> config,
                           std::shared_ptr<ORVSettings> settings,
                           std::weak_ptr<ORVAuthenticationDelegate> authenticationDelegate, Token);
    ~ORVConversationMonitor() override;
    ORVConversationMonitor(const ORVConversationMonitor&) = delete;
    ORVConversationMonitor& operator=(const ORVConversationMonitor&) = delete;

    // ORVConversationMonitorProtocol
    //! The client's state; NO without a client.
    bool isConnected() const override;
    //! YES from the start of a connection attempt until the user's channel is subscribed, the
    //! client reports a failure or a disconnect, or the attempt starts nothing. A failure or
    //! disconnect after which the client reconnects by itself leaves it YES.
    bool isConnecting() const override { return connecting_.load(); }
    bool isWaitingForConnection() const override { return waiting_.load(); }
    bool didConnectOnce() const override { return didConnectOnce_.load(); }
    //! Becomes the client's delegate; the replaced client is detached and released.
    void setFayeClient(const std::shared_ptr<ORVQVFayeClient>& client) override;
    //! When the start condition holds, a delayed connect after the user's realtime connection delay.
    void connect() override;
    //! Switches realtime on in the user's settings, then connects without delay (a pending
    //! delayed connect fires at once).
    void connectImmediately() override;
    //! Asks a connected client to disconnect, and cancels a pending delayed connect (which
    //! ends the connecting state).
    void disconnect() override;
    void reconnect() override;

    //! The current client (main thread).
    std::shared_ptr<ORVQVFayeClient> fayeClient() const;
    //! Held weakly.
    void setListener(const std::shared_ptr<ORVConversationMonitorListener>& listener);
    std::shared_ptr<ORVConversationMonitorListener> listener() const;

    //! The user has an identifier, realtime is enabled in the user's settings, and the app
    //! allows several conversations or the user has started one.
    bool shouldStart() const;
    //! "/sdk/apps/<settings' appId>/appusers/<user's userId>".
    QString userChannel() const;
    //! Whether the channel has the form of a user's channel.
    static bool isUserChannel(const QString& channel);
    //! The subscription's "ext" for a client of `endpoint`: "appId" and "appUserId" (JSON null
    //! when absent), and "jwt" (when the settings name an external identifier) or else
    //! "sessionToken", both only over a secure endpoint or to a loopback address.
    QJsonObject subscriptionExtension(const QUrl& endpoint) const;
    //! Renewals asked of the host since the user's channel was last subscribed (main thread).
    int tokenRenewalCount() const { return tokenRenewals_; }

    // ORVQVFayeClientDelegate
    void didConnectToURL(const ClientPtr& client, const QUrl& url) override;
    void didSubscribeToChannel(const ClientPtr& client, const QString& channel) override;
    void didDisconnectWithError(const ClientPtr& client, const std::optional<ORVError>& error) override;
    void didFailWithError(const ClientPtr& client, const ORVError& error) override;
    void didReceiveMessage(const ClientPtr& client, const QJsonObject& data, const QString& channel) override;

private:
    //! Queues the call to the main thread when made elsewhere (true: the caller returns).
    bool hoppedToMain(std::function<void(ORVConversationMonitor&)> call);
    bool isCurrent(const ClientPtr& client) const { return client && client == fayeClient_; }
    //! Replaces the client; the old one is handed back, to be released after the lock.
    std::shared_ptr<ORVQVFayeClient> exchangeClient(std::shared_ptr<ORVQVFayeClient> client);
    //! The delayed connect: nothing while connected or connecting (unless only the client's own
    //! retry is pending), else when realtime is on and the start condition holds, the
    //! connecting state and a timer of `delaySeconds`.
    void connectAfterDelay(qint64 delaySeconds);
    void scheduleConnectTimer(qint64 delaySeconds);
    void connectTimerFired();
    void cancelConnectTimer();
    void setConnecting(bool connecting);
    void postStatus();
    void observeReachability();
    void renewToken(const ORVError& error);

    const std::shared_ptr<ORVUser> user_;
    const std::shared_ptr<ORVConfig> config_;
    const std::shared_ptr<ORVSettings> settings_;
    const std::weak_ptr<ORVAuthenticationDelegate> authenticationDelegate_;

    std::atomic<bool> connecting_{false};
    std::atomic<bool> didConnectOnce_{false};
    std::atomic<bool> waiting_{false};

    // Written on the main thread only, under the lock (isConnected() reads it from anywhere).
    mutable std::mutex clientMutex_;
    std::shared_ptr<ORVQVFayeClient> fayeClient_;

    // Main thread only.
    std::weak_ptr<ORVConversationMonitorListener> listener_;
    orv::platform::Timer fayeConnectTimer_;
    orv::platform::ObserverToken reachabilityObserver_;
    int tokenRenewals_ = 0;
};
