/*
 * Keeps one user's realtime channel open through a Faye client. A connect request that passes the
 * start condition sets the connecting flag and arms a timer; the timer opens the client, whose
 * events come back as delegate calls that subscribe the channel, settle the flag and pass messages
 * to the listener. Calls that change the connection hop to the main thread first, while the flags
 * are atomics and the client pointer sits behind a mutex so that other threads can read them. A
 * client must be set before the timer fires, or the attempt ends there. Events from a client that
 * is no longer the current one are ignored.
 */
#include "engine/realtime/ORVConversationMonitor.h"

#include "engine/ORVUserLifecycleManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVAuthenticationDelegate.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVUser.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/net/TransportSecurity.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

using orv::platform::LocalizedDescriptionKey;
using orv::platform::LogLevel;
using orv::platform::MainQueue;
using orv::platform::NotificationCenter;

namespace {

// Must keep the form that isUserChannel() accepts, because didSubscribeToChannel() ignores a
// channel that fails that test and the connecting state would not end there.
const QString UserChannelFormat = QStringLiteral("/sdk/apps/%1/appusers/%2");
// Searched for anywhere in a failure's description by didFailWithError(); a hit leads to
// renewToken().
const QString InvalidAuthText = QStringLiteral("401::invalid_auth");

// Only a null string becomes JSON null; an empty but non-null one is sent as "".
QJsonValue orNull(const QString& value) {
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// Credentials travel only where nobody on the way can read them.
bool mayCarryCredentials(const QUrl& endpoint) {
    const QString scheme = endpoint.scheme().toLower();
    if (scheme == QLatin1String("wss") || scheme == QLatin1String("https")) {
        return true;
    }
    return (scheme == QLatin1String("ws") || scheme == QLatin1String("http")) &&
           orv::platform::isLoopbackHost(endpoint.host());
}

} // namespace

// MARK: Creation

std::shared_ptr<ORVConversationMonitor>
ORVConversationMonitor::initWithUser(std::shared_ptr<ORVUser> user, std::shared_ptr<ORVConfig> config,
                                     std::shared_ptr<ORVSettings> settings,
                                     std::weak_ptr<ORVAuthenticationDelegate> authenticationDelegate) {
    // The private Token lets make_shared use a public constructor while keeping outside callers on
    // this factory. Shared ownership is required: the timer, the hops and the observer all rely on
    // weak_from_this().
    return std::make_shared<ORVConversationMonitor>(std::move(user), std::move(config), std::move(settings),
                                                    std::move(authenticationDelegate), Token());
}

ORVConversationMonitor::ORVConversationMonitor(std::shared_ptr<ORVUser> user, std::shared_ptr<ORVConfig> config,
                                               std::shared_ptr<ORVSettings> settings,
                                               std::weak_ptr<ORVAuthenticationDelegate> authenticationDelegate,
                                               Token)
    : user_(std::move(user)), config_(std::move(config)), settings_(std::move(settings)),
      authenticationDelegate_(std::move(authenticationDelegate)) {}

// The last reference may be dropped on any thread, so the client is taken out of the field here
// and its release is sent to the main thread when needed. The explicit reset() drops the reference
// while the task runs there, not whenever the queue destroys the closure.
ORVConversationMonitor::~ORVConversationMonitor() {
    fayeConnectTimer_.stop();
    reachabilityObserver_.reset();
    auto client = exchangeClient(nullptr);
    if (client && !MainQueue::isMainThread()) {
        // The client and its socket belong to the main thread: it goes there.
        MainQueue::async([client = std::move(client)]() mutable { client.reset(); });
    }
}

// MARK: Threads and fields

bool ORVConversationMonitor::hoppedToMain(std::function<void(ORVConversationMonitor&)> call) {
    // False tells the caller to carry on with its own body. Elsewhere the queued call enters the
    // same method again, and this test then lets it through.
    if (MainQueue::isMainThread()) {
        return false;
    }
    // Held weakly, so a queued call does not prolong the monitor's life; if the monitor goes
    // first, the call is dropped.
    MainQueue::async([weak = weak_from_this(), call = std::move(call)] {
        if (const auto self = weak.lock()) {
            call(*self);
        }
    });
    return true;
}

std::shared_ptr<ORVQVFayeClient> ORVConversationMonitor::exchangeClient(std::shared_ptr<ORVQVFayeClient> client) {
    std::lock_guard lock(clientMutex_);
    return std::exchange(fayeClient_, std::move(client));
}

bool ORVConversationMonitor::isConnected() const {
    std::shared_ptr<ORVQVFayeClient> client;
    {
        // Only the pointer is copied under the lock. The copy keeps the client alive if it is
        // replaced meanwhile, and the client is queried with the mutex free.
        std::lock_guard lock(clientMutex_);
        client = fayeClient_;
    }
    return client && client->isConnected();
}

std::shared_ptr<ORVQVFayeClient> ORVConversationMonitor::fayeClient() const {
    std::lock_guard lock(clientMutex_);
    return fayeClient_;
}

void ORVConversationMonitor::setFayeClient(const std::shared_ptr<ORVQVFayeClient>& client) {
    // The hop carries the client, so a client that arrives for a monitor already gone is
    // released on the main thread too.
    if (hoppedToMain([client](ORVConversationMonitor& self) { self.setFayeClient(client); })) {
        return;
    }
    // The delegate is in place before the client becomes current. A null client skips this step
    // and simply detaches the previous one below.
    if (client) {
        client->setDelegate(shared_from_this());
    }
    const auto previous = exchangeClient(client);
    // Setting the same client again must not clear the delegate assigned a few lines above.
    if (previous && previous != client) {
        previous->setDelegate({});
    }
}

void ORVConversationMonitor::setListener(const std::shared_ptr<ORVConversationMonitorListener>& listener) {
    // The listener is captured weakly, so waiting in the queue does not keep it alive.
    if (hoppedToMain([weak = std::weak_ptr(listener)](ORVConversationMonitor& self) {
            self.listener_ = weak;
        })) {
        return;
    }
    listener_ = listener;
}

std::shared_ptr<ORVConversationMonitorListener> ORVConversationMonitor::listener() const {
    return listener_.lock();
}

// MARK: The start condition, the channel and its extension

bool ORVConversationMonitor::shouldStart() const {
    if (user_->userId().isEmpty()) {
        return false;
    }
    const auto settings = user_->settings();
    const auto realtime = settings ? settings->realtime() : nullptr;
    if (!realtime || !realtime->enabled()) {
        return false;
    }
    // The multi-conversation setting counts only when the configuration has an app identifier;
    // without one, the user must have started a conversation.
    const bool severalConversations = !config_->appId().isEmpty() && config_->multiConvoEnabled();
    return severalConversations || user_->conversationStarted();
}

QString ORVConversationMonitor::userChannel() const {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the app identifier is
    // not taken for a placeholder. "a1" and "u2" give "/sdk/apps/a1/appusers/u2".
    return UserChannelFormat.arg(settings_->appId(), user_->userId());
}

bool ORVConversationMonitor::isUserChannel(const QString& channel) {
    // Compiled once and anchored at both ends: "/sdk/apps/a1/appusers/u2" matches,
    // "/sdk/apps/a1/appusers/u2/x" does not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("/sdk/apps/[\\w\\d]+/appusers/[\\w\\d]+")));
    return pattern.match(channel).hasMatch();
}

QJsonObject ORVConversationMonitor::subscriptionExtension(const QUrl& endpoint) const {
    QJsonObject extension{{QStringLiteral("appId"), orNull(settings_->appId())},
                          {QStringLiteral("appUserId"), orNull(user_->userId())}};
    const QString jwt = settings_->jwt();
    const QString sessionToken = settings_->sessionToken();
    // A token without an external identifier is passed over, and the session token is used if
    // there is one.
    if (!jwt.isNull() && !settings_->externalId().isEmpty()) {
        extension.insert(QStringLiteral("jwt"), jwt);
    } else if (!sessionToken.isNull()) {
        extension.insert(QStringLiteral("sessionToken"), sessionToken);
    } else {
        // With no credential to protect, the endpoint is not examined and no warning is logged.
        return extension;
    }
    if (!mayCarryCredentials(endpoint)) {
        orv::platform::log(LogLevel::Warning,
                           QStringLiteral("The realtime endpoint is not secure: the subscription goes "
                                          "without credentials"));
        // Removing an absent key does nothing, so both go without asking which was inserted. The
        // app and user identifiers stay.
        extension.remove(QStringLiteral("jwt"));
        extension.remove(QStringLiteral("sessionToken"));
    }
    return extension;
}

// MARK: Connecting and disconnecting

void ORVConversationMonitor::connect() {
    if (hoppedToMain([](ORVConversationMonitor& self) { self.connect(); })) {
        return;
    }
    if (!shouldStart()) {
        return;
    }
    const auto settings = user_->settings();
    connectAfterDelay(settings && settings->realtime() ? settings->realtime()->connectionDelay() : 0);
}

void ORVConversationMonitor::connectImmediately() {
    if (hoppedToMain([](ORVConversationMonitor& self) { self.connectImmediately(); })) {
        return;
    }
    // Must come before connectAfterDelay(), whose start condition refuses a user with realtime
    // switched off.
    if (const auto settings = user_->settings(); settings && settings->realtime()) {
        settings->realtime()->setEnabled(true);
    }
    // While the timer is pending the connecting flag is already set, so connectAfterDelay() would
    // return without effect. The timer is therefore rearmed directly.
    if (fayeConnectTimer_.isActive()) {
        // Already connecting: the pending connect only moves forward.
        scheduleConnectTimer(0);
        return;
    }
    connectAfterDelay(0);
}

void ORVConversationMonitor::disconnect() {
    if (hoppedToMain([](ORVConversationMonitor& self) { self.disconnect(); })) {
        return;
    }
    if (const auto client = fayeClient(); client && client->isConnected()) {
        client->disconnect();
    }
    // Handled apart from the connected client above, whose own disconnect event settles the state
    // through didDisconnectWithError().
    if (fayeConnectTimer_.isActive()) {
        // No client event will end the connect that will not happen.
        cancelConnectTimer();
        setConnecting(false);
        postStatus();
    }
}

void ORVConversationMonitor::reconnect() {
    if (hoppedToMain([](ORVConversationMonitor& self) { self.reconnect(); })) {
        return;
    }
    if (const auto client = fayeClient()) {
        client->forceReconnect();
    }
}

void ORVConversationMonitor::connectAfterDelay(qint64 delaySeconds) {
    const auto client = fayeClient();
    // While the client waits out its own retry interval, a connect of ours goes ahead: asked
    // at once (a message being sent), it opens the socket without that wait.
    const bool connectingOnItsOwn = client && client->isReconnecting() && !fayeConnectTimer_.isActive();
    // If the flag is set because the client is retrying and no timer is armed, the call goes on.
    // Once it has armed the timer, a second call stops here, so requests do not pile up.
    if ((client && client->isConnected()) || (connecting_.load() && !connectingOnItsOwn)) {
        return;
    }
    // Checked here as well because connectImmediately() arrives without having tested it.
    if (!shouldStart()) {
        return;
    }
    setConnecting(true);
    postStatus();
    scheduleConnectTimer(delaySeconds);
}

void ORVConversationMonitor::scheduleConnectTimer(qint64 delaySeconds) {
    // Keeps the milliseconds within a signed 32-bit value: 2147483647 / 1000 gives 2147483
    // seconds, which becomes 2147483000 ms. Clamping comes before the multiplication, so a huge
    // delay cannot overflow, and a negative one becomes 0.
    constexpr qint64 maximumSeconds = std::numeric_limits<qint32>::max() / 1000;
    const qint64 delayMs = std::clamp<qint64>(delaySeconds, 0, maximumSeconds) * 1000;
    waiting_ = true;
    fayeConnectTimer_.start(delayMs, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->connectTimerFired();
        }
    });
}

// The flag mirrors the timer for readers on other threads, so the two are changed together.
void ORVConversationMonitor::cancelConnectTimer() {
    fayeConnectTimer_.stop();
    waiting_ = false;
}

void ORVConversationMonitor::connectTimerFired() {
    waiting_ = false;
    const auto client = fayeClient();
    if (client && !client->isConnected() && client->isWebSocketOpen()) {
        // A handshake is under way: its reply or the socket's end will tell.
        return;
    }
    // When connect() returns true the connecting state is left set; a subscription, failure or
    // disconnect event settles it later.
    if (!client || !client->connect()) {
        // Nothing was started (no client yet, or it is connected already), so no client event
        // will end the connecting state.
        setConnecting(false);
        postStatus();
    }
}

void ORVConversationMonitor::setConnecting(bool connecting) {
    connecting_ = connecting;
}

void ORVConversationMonitor::postStatus() {
    NotificationCenter::defaultCenter().post(ORVConversationMonitorDidChangeConnectionStatusNotification, this);
}

void ORVConversationMonitor::observeReachability() {
    // Reached after every subscription of the user's channel; this guard keeps a single observer
    // across reconnections.
    if (reachabilityObserver_.isActive()) {
        return;
    }
    reachabilityObserver_ = NotificationCenter::defaultCenter().addObserver(
        ORVReachabilityStatusChangedNotification, [weak = weak_from_this()](const orv::platform::Notification&) {
            const auto self = weak.lock();
            // The notification also comes when the network is lost, hence the check. connect()
            // then applies the start condition and does nothing if the client is already
            // connected.
            if (self && ORVIsNetworkAvailable()) {
                self->connect();
            }
        });
}

// MARK: Client events

void ORVConversationMonitor::didConnectToURL(const ClientPtr& client, const QUrl& url) {
    if (!isCurrent(client)) {
        return;
    }
    const QString channel = userChannel();
    // Stored before subscribing because the subscribe message carries it. It is rebuilt from the
    // settings on each connection, which is how a renewed token reaches the service.
    client->setExtension(subscriptionExtension(url), channel);
    // Refused quietly on a reconnection of the same client: its own re-subscription then sends
    // the subscribe with the extension just stored.
    client->subscribeToChannel(channel);
}

void ORVConversationMonitor::didSubscribeToChannel(const ClientPtr& client, const QString& channel) {
    if (!isCurrent(client) || !isUserChannel(channel)) {
        return;
    }
    // The flags change before the status is posted, so observers that read the monitor find the
    // settled state. Clearing the renewal count restores the full allowance for later refusals.
    setConnecting(false);
    didConnectOnce_ = true;
    tokenRenewals_ = 0;
    postStatus();
    if (const auto listener = listener_.lock()) {
        listener->onConnectionRefresh();
    }
    observeReachability();
}

void ORVConversationMonitor::didDisconnectWithError(const ClientPtr& client, const std::optional<ORVError>&) {
    if (!isCurrent(client)) {
        return;
    }
    // A dropped socket is followed by the client's own attempt: still connecting until the
    // channel is subscribed again, unless the client has given up.
    setConnecting(client->isReconnecting());
    postStatus();
}

void ORVConversationMonitor::didFailWithError(const ClientPtr& client, const ORVError& error) {
    if (!isCurrent(client)) {
        return;
    }
    const QVariant described = error.userInfo.value(LocalizedDescriptionKey);
    const QString description = described.isValid() ? described.toString() : QString();
    setConnecting(client->isReconnecting());
    const QString clientId = client->clientId();
    // For client id "abc" the text sought is "401:abc:Unknown client", so a refusal naming another
    // id does not force a reconnection. Without a network no reconnection is forced.
    if (!description.isEmpty() && !clientId.isEmpty() &&
        description.contains(QStringLiteral("401:%1:Unknown client").arg(clientId)) && ORVIsNetworkAvailable()) {
        reconnect();
    }
    if (description.contains(InvalidAuthText)) {
        renewToken(error);
    }
    postStatus();
}

void ORVConversationMonitor::didReceiveMessage(const ClientPtr& client, const QJsonObject& data,
                                               const QString& channel) {
    if (!isCurrent(client)) {
        return;
    }
    if (const auto listener = listener_.lock()) {
        listener->onMessageReceived(data, channel);
    }
}

// MARK: Token renewal

void ORVConversationMonitor::renewToken(const ORVError& error) {
    const auto delegate = authenticationDelegate_.lock();
    if (!delegate) {
        return;
    }
    // Five accepted requests bring the count to 5; the next refusal is only logged. This stops an
    // endless exchange with a host that keeps supplying refused tokens.
    if (tokenRenewals_ >= MaximumTokenRenewals) {
        orv::platform::log(LogLevel::Warning,
                           QStringLiteral("The realtime subscription was refused again after %1 new tokens: "
                                          "no new token is asked for until it succeeds")
                               .arg(MaximumTokenRenewals));
        return;
    }
    // Shared by all copies of the handler. The atomic exchange lets exactly one caller see false,
    // even if two threads answer together.
    auto used = std::make_shared<std::atomic<bool>>(false);
    // The host may answer from any thread, at any time, and more than once: the first answer
    // counts, and it is carried out on the main thread.
    ORVAuthenticationCompletionBlock handler = [used, weak = weak_from_this(),
                                                settings = settings_](const QString& token) {
        if (used->exchange(true)) {
            return;
        }
        MainQueue::async([weak, settings, token] {
            // The token is stored before reconnecting, since didConnectToURL() reads it from the
            // settings. The settings are held strongly, so the token is kept even if the monitor
            // has gone.
            ORVUserLifecycleManager::setLastKnownJwt(token, settings->appId());
            settings->setJwt(token);
            if (const auto self = weak.lock()) {
                self->reconnect();
            }
        });
    };
    // Only a request the delegate accepts by returning true uses up a renewal.
    if (delegate->onInvalidToken(error, std::move(handler))) {
        ++tokenRenewals_;
    }
}
