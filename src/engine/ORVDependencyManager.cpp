/*
 * Builds and holds the object graph behind the messaging SDK, in two halves. Creation makes the
 * configuration and its fetch scheduler; createObjectsWithSettings() then builds, and on later
 * calls replaces, the storage, user, synchronisers, realtime monitor and current conversation with
 * its controller. After that, handleUpdatedSettings() runs the user set-up, whose answers hop to
 * the main thread and end in a success or failure reported through the configuration's scheduler.
 * The replaceable parts are shared under one mutex and read through getters. The per-user half
 * must exist before the set-up starts, because the set-up uses the user synchroniser without a
 * null check.
 */
#include "engine/ORVDependencyManager.h"

#include "engine/ORVConversationFetchScheduler.h"
#include "engine/ORVInAppNotificationHandler.h"
#include "engine/ORVAppDelegate.h"
#include "engine/ORVConversationController.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationListStorage.h"
#include "foundation/ORVConversationStorage.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVEndpoints.h"
#include "foundation/ORVHeaderFactory.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVOrvMessagingSdkApiClient.h"
#include "foundation/ORVOrvMessagingSdkFileIO.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "platform/store/FileWriteQueue.h"
#include "foundation/ORVOrvMessagingSdkUtilitySettings.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVScopeURLFactory.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVUser.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/app/PushRegistry.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/screens/ORVConversationListViewController.h"

#include <QJsonArray>
#include <QJsonObject>

#include <utility>

using orv::platform::LogLevel;
using orv::platform::MainQueue;

namespace {

// Stores a field and lets the value it held go only after the lock: a replaced synchronizer's
// teardown cancels work and waits for its session thread while serving the main queue.
template <typename T>
void replaceField(std::mutex& mutex, std::shared_ptr<T>& field, std::shared_ptr<T> value) {
    // Declared outside the lock's block, so it is destroyed after the mutex is released. A
    // destructor that came back to one of the getters would otherwise block on a mutex its own
    // thread holds.
    std::shared_ptr<T> previous;
    {
        std::lock_guard lock(mutex);
        previous = std::exchange(field, std::move(value));
    }
}

// Conversations are saved on every change: their writes are coalesced on the shared writer.
std::shared_ptr<ORVStorage> userScopeStorage(const QString& className) {
    // Each storage gets its own serializer and file access; the class name passed in tells the
    // conversation storage from the list storage, while the write queue is shared by both.
    ORVScopeURLFactory factory;
    return std::make_shared<ORVOrvMessagingSdkStorage>(
        className, std::make_shared<ORVOrvMessagingSdkSerializer>(), std::make_shared<ORVOrvMessagingSdkFileIO>(),
        factory.urlProviderFor(ORVStorageScopeUser), &orv::platform::FileWriteQueue::shared());
}

} // namespace

// MARK: Creation (the settings-wide half)

std::shared_ptr<ORVDependencyManager>
ORVDependencyManager::initWithSettings(const std::shared_ptr<ORVSettings>& settings) {
    // Null settings give a null manager, which callers have to expect.
    if (!settings) {
        return nullptr;
    }
    // Initialisation is a separate step because weak_from_this() yields nothing until a shared_ptr
    // owns the object, and the configuration scheduler's delegate is set from it.
    std::shared_ptr<ORVDependencyManager> manager(new ORVDependencyManager(settings));
    manager->initialise();
    return manager;
}

ORVDependencyManager::ORVDependencyManager(std::shared_ptr<ORVSettings> settings)
    : sdkSettings_(std::move(settings)) {}

ORVDependencyManager::~ORVDependencyManager() = default;

// The order matters: the configuration is built from the settings, and the scheduler is built from
// the configuration. The user made here stands in until buildPerUserHalf() replaces it with a
// fresh one.
void ORVDependencyManager::initialise() {
    const auto settings = sdkSettings();
    setUser(initUser(settings));
    initConfig();
    initConfigFetchScheduler();
}

// Makes a new object on each call, so a rebuild leaves the previous user unchanged for whoever
// still holds it. The application identifier is copied from the settings at this moment.
std::shared_ptr<ORVUser> ORVDependencyManager::initUser(const std::shared_ptr<ORVSettings>& settings) const {
    auto user = std::make_shared<ORVUser>();
    user->setAppId(settings->appId());
    user->readLocalMetadata();
    return user;
}

// The base URL set here is also what initSynchronizer() later reads for the per-user client; it
// takes the value from the configuration and not from the settings.
void ORVDependencyManager::initConfig() {
    const auto settings = sdkSettings();
    config_ = std::make_shared<ORVConfig>(settings->integrationId());
    config_->setApiBaseUrl(settings->configBaseUrl());
}

// Configuration requests have a client and synchroniser of their own, so replacing the per-user
// synchroniser in a rebuild does not disturb them. Their headers are made without the settings or
// the user.
void ORVDependencyManager::initConfigFetchScheduler() {
    auto client = std::make_shared<ORVApiClient>(ORVGetConfigApiBaseUrlWithConfig(config_, sdkSettings()));
    client->setHeadersBlock([] { return ORVHeaderFactory::configAPIClientHeaders(); });
    auto synchronizer = std::make_shared<ORVRemoteObjectSynchronizer>(client);
    configFetchScheduler_ = std::make_shared<ORVConfigFetchScheduler>(config_, synchronizer);
    // The delegate is passed as a weak pointer because this manager owns the scheduler; a strong
    // one would keep both alive for good.
    configFetchScheduler_->setDelegate(weak_from_this());
}

// MARK: The per-user half

void ORVDependencyManager::createObjectsWithSettings(const std::shared_ptr<ORVSettings>& settings) {
    createObjectsWithSettings(settings, nullptr);
}

// Null settings leave the existing graph untouched. Otherwise the call waits for the main thread
// to finish the build, so the getters return the new objects as soon as it returns. A caller must
// not hold a lock that the main thread may need meanwhile.
void ORVDependencyManager::createObjectsWithSettings(const std::shared_ptr<ORVSettings>& settings,
                                                     const std::shared_ptr<ORVConfig>&) {
    if (!settings) {
        return;
    }
    // The graph's timers, sockets and screens live on the main thread, so every build happens there.
    MainQueue::sync([&] { buildPerUserHalf(settings); });
}

// Builds from the bottom up, since later steps read earlier results back through the getters:
// settings, storage, synchroniser, user, user synchroniser, then the conversation with everything
// attached to it. Moving a step forward would tie new objects to those of the previous graph, or
// to null on the first build.
void ORVDependencyManager::buildPerUserHalf(const std::shared_ptr<ORVSettings>& settings) {
    setSdkSettings(settings);

    auto storage =
        ORVConversationStorage::initWithStorage(userScopeStorage(ORVConversation::ArchiveClassName));
    auto listStorage =
        ORVConversationListStorage::initWithStorage(userScopeStorage(ORVConversationList::ArchiveClassName));
    auto storageManager = ORVConversationStorageManager::initWithStorage(storage, listStorage);
    // The storage manager is fully configured before the swap below makes it visible to other
    // threads. Its link back here is weak, as this manager owns it.
    storageManager->setDelegate(weak_from_this());
    storageManager->setDefersListEntries(true);
    {
        // The locals take the replaced objects, which go with them after the lock.
        std::lock_guard lock(mutex_);
        // Swapped under a single lock, so the storage manager and the two storages it was built on
        // change together.
        std::swap(conversationStorage_, storage);
        std::swap(conversationListStorage_, listStorage);
        std::swap(conversationStorageManager_, storageManager);
    }

    // Has to come before the user synchroniser is made, which receives the result of
    // synchronizer() as an argument.
    initSynchronizer(settings);

    auto user = initUser(settings);
    setUser(user);
    ORVUser::setCurrentUser(user);

    // It starts with the graph's conversation of the moment: the previous graph's on a rebuild.
    replaceField(mutex_, userSynchronizer_,
                 std::make_shared<ORVUserSynchronizer>(user, synchronizer(), settings->appId(),
                                                       config_->retryConfiguration(), settings,
                                                       conversation(), conversationStorageManager()));

    // Comes last because it hands the new monitor and conversation to the user synchroniser stored
    // just above.
    initConversation(settings, user);
}

// Both callbacks end up inside a client that this manager owns through the synchroniser. They hold
// weak pointers, since a strong pointer to the manager would form a cycle and it would not be
// released.
void ORVDependencyManager::initSynchronizer(const std::shared_ptr<ORVSettings>& settings) {
    const std::weak_ptr<ORVDependencyManager> weakSelf = weak_from_this();
    const std::weak_ptr<ORVSettings> weakSettings = settings;
    auto client = std::make_shared<ORVOrvMessagingSdkApiClient>(
        config_->apiBaseUrl(), settings->authenticationDelegate(), [weakSettings](const QString& token) {
            // A renewed token becomes the app's last known token and the settings' own.
            if (const auto current = weakSettings.lock()) {
                // The application identifier is read at renewal and not captured at build time,
                // because configFetchScheduler() can change it on these same settings. If the
                // settings are gone by then, the renewed token is dropped.
                ORVUserLifecycleManager::setLastKnownJwt(token, current->appId());
                current->setJwt(token);
            }
        });
    client->setHeadersBlock([weakSelf] {
        // The settings are looked up whenever the block runs, so a renewed token or a changed
        // identifier is picked up without building a new client. Once the manager is gone, the
        // headers are made from null settings.
        const auto self = weakSelf.lock();
        return ORVHeaderFactory::authHeadersForAPIClient(self ? self->sdkSettings() : nullptr);
    });
    replaceField(mutex_, synchronizer_, std::make_shared<ORVRemoteObjectSynchronizer>(client));
}

void ORVDependencyManager::initConversation(const std::shared_ptr<ORVSettings>& settings,
                                            const std::shared_ptr<ORVUser>& user) {
    const auto conversation = ORVConversation::conversationWithAppId(config_->appId(), user, settings);
    const auto monitor =
        ORVConversationMonitor::initWithUser(user, config_, settings, settings->authenticationDelegate());
    // Stored before loadConversation(), which reads the monitor back for the outgoing side and to
    // set its listener. In the opposite order the new conversation would be wired to the replaced
    // monitor, or to none on the first build.
    replaceField(mutex_, conversationMonitor_, monitor);
    loadConversation(conversation);
    if (const auto users = userSynchronizer()) {
        users->setConversationMonitor(monitor);
    }
}

// Makes a conversation the current one, both at the end of a build and when the conversation
// changes later. The outgoing side and the controller are made anew for it, while storage,
// synchroniser, monitor and user are reused. A null conversation changes nothing.
void ORVDependencyManager::loadConversation(const std::shared_ptr<ORVConversation>& conversation) {
    if (!conversation) {
        return;
    }
    // Persistence and delegate are attached before the conversation is stored in the field, so a
    // thread that gets it from conversation() finds both in place.
    conversation->setPersistence(conversationStorageManager());
    conversation->setDelegate(OrvMessagingSdk::conversationDelegate());
    replaceField(mutex_, conversation_, conversation);
    // The platform always has a user-notification centre, so every current conversation gets
    // its outgoing side and its in-app announcements.
    if (const auto center = orv::platform::UserNotificationCenter::current()) {
        // The in-app handler is made per conversation and passed to the outgoing side, which is
        // the object that asks it whether to announce a message.
        const auto handler = ORVInAppNotificationHandler::initWithSettings(sdkSettings(), center, conversation);
        replaceField(mutex_, conversationScheduler_,
                     ORVConversationFetchScheduler::initWithConversation(conversation, conversationMonitor(), handler,
                                                                         synchronizer()));
    }
    // After a rebuild the user synchroniser still holds the previous graph's conversation it was
    // constructed with; this replaces it with the new one.
    if (const auto users = userSynchronizer()) {
        users->setConversation(conversation);
    }
    // A controller of its own for each current conversation, which also hears the realtime
    // connection and hands in-app announcements of other conversations to the outgoing side.
    auto controller = ORVConversationController::initWithFetchScheduler(
        conversationScheduler(), synchronizer(), config_, sdkSettings(), std::make_shared<ORVOrvMessagingSdkUtilitySettings>(),
        conversationStorageManager(), conversation, user());
    // The monitor outlives a change of conversation, so its listener must be moved to the new
    // controller; otherwise realtime events would keep going to the old one.
    if (const auto monitor = conversationMonitor()) {
        monitor->setListener(controller);
    }
    replaceField(mutex_, conversationController_, controller);
    rewireScreens(conversation, controller);
}

void ORVDependencyManager::rewireScreens(const std::shared_ptr<ORVConversation>& conversation,
                                         const std::shared_ptr<ORVConversationController>& controller) {
    // The screens live on the main thread; a load elsewhere reaches them there.
    const std::weak_ptr<ORVDependencyManager> weak = weak_from_this();
    // The conversation and controller are captured by value, which keeps this load's pair alive
    // and together until the block runs. The manager is captured weakly, so a queued block does
    // not prolong its life.
    orv::platform::MainQueue::ensureAsync([weak, conversation, controller] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Either screen may be absent and is then skipped. A conversation screen opened later
        // takes its delegate from the controller current at that time.
        if (const auto screen = self->conversationViewController()) {
            screen->setDelegate(controller);
            screen->updateConversationId(conversation->conversationId());
        }
        if (const auto list = self->conversationListViewController()) {
            list->conversationDidLoad(conversation->conversationId(), controller);
        }
    });
}

// Goes through the same steps as a build but keeps the existing monitor, so the realtime
// connection object is not replaced along with the conversation.
void ORVDependencyManager::conversationHasChanged(const std::shared_ptr<ORVConversation>& conversation) {
    loadConversation(conversation);
}

std::shared_ptr<ORVConversationViewController>
ORVDependencyManager::startConversationViewControllerWithStartingText(const QString& text) {
    // Lets go of the previous screen before the new one is constructed, so
    // conversationViewController_ does not refer to the old screen during construction.
    conversationViewController_.reset();
    auto screen = ORVConversationViewController::initWithDeps(shared_from_this());
    // Without a controller the delegate stays unset; rewireScreens() supplies it when a
    // conversation is loaded while this screen is still held.
    if (const auto controller = conversationController()) {
        screen->setDelegate(controller);
    }
    screen->setModalPresentationStyle(orv::platform::kit::ModalPresentationStyleFullScreen);
    screen->setStartingText(text);
    conversationViewController_ = screen;
    return screen;
}

std::shared_ptr<ORVConversationListViewController>
ORVDependencyManager::startConversationListViewControllerWithCreateConversationButton(bool showCreateConversationButton) {
    auto screen = ORVConversationListViewController::initWithDeps(
        shared_from_this(), std::make_shared<ORVOrvMessagingSdkUtilitySettings>(), showCreateConversationButton);
    // Storing the screen is what lets rewireScreens() tell it about a conversation loaded later.
    conversationListViewController_ = screen;
    return screen;
}

// Returns null before the first per-user build, when there is no storage manager yet.
std::shared_ptr<ORVConversation> ORVDependencyManager::readConversation(const QString& conversationId) const {
    const auto manager = conversationStorageManager();
    return manager ? manager->readConversation(conversationId) : nullptr;
}

// MARK: The user set-up

std::function<void(const std::optional<ORVError>&, const QVariantMap&)> ORVDependencyManager::onMain(
    std::function<void(ORVDependencyManager&, const std::optional<ORVError>&, const QVariantMap&)> step) {
    // The set-up's steps may rebuild the graph, which happens on the main thread, after the
    // answering synchroniser's callback has returned.
    return [weak = weak_from_this(), step = std::move(step)](const std::optional<ORVError>& error,
                                                             const QVariantMap& userInfo) {
        // Error and user information are copied into the block because the references end with the
        // callback. If the manager has been destroyed by then, the step is dropped and the set-up
        // reports no outcome.
        MainQueue::ensureAsync([weak, step, error, userInfo] {
            if (const auto self = weak.lock()) {
                step(*self, error, userInfo);
            }
        });
    };
}

// Chooses the first step of the set-up. An authentication code is consumed first; failing that, a
// legacy device identifier is upgraded on the service; with neither, the set-up goes straight to
// completeInitialization(). When both are present, the code is consumed and the local identifier
// upgraded, without a call to upgradeUserWithClientId().
void ORVDependencyManager::handleUpdatedSettings() {
    const QString legacyIdentifier = getLegacyIdentifier();
    const auto settings = sdkSettings();
    const auto users = userSynchronizer();
    if (!settings->authCode().isEmpty()) {
        users->consumeAuthCode(
            settings->authCode(),
            onMain([legacyIdentifier](ORVDependencyManager& self, const std::optional<ORVError>& error,
                                      const QVariantMap& userInfo) {
                // A refused code ends the set-up here. The legacy identifier is not upgraded on
                // this path, so a later attempt can still find it.
                if (error) {
                    self.config_->setValidityStatus(ORVConfigValidityStatusInvalid);
                    self.notifyInitializationFailedWithError(
                        error, userInfo.value(ORVErrorCodeIdentifier).toString(),
                        userInfo.value(ORVStatusCodeIdentifier).toLongLong(),
                        userInfo.value(ORVErrorDescriptionIdentifier).toString());
                    return;
                }
                if (!legacyIdentifier.isEmpty()) {
                    upgradeLegacyIdentifier();
                }
                self.completeInitialization();
            }));
        return;
    }
    if (!legacyIdentifier.isEmpty()) {
        const auto done =
            onMain([](ORVDependencyManager& self, const std::optional<ORVError>&, const QVariantMap&) {
                upgradeLegacyIdentifier();
                self.completeInitialization();
            });
        // The upgrade's completion carries no result, so it is adapted to the step's signature
        // with no error and an empty map. The set-up therefore continues whatever came of the
        // upgrade.
        users->upgradeUserWithClientId(legacyIdentifier, [done] { done(std::nullopt, {}); });
        return;
    }
    completeInitialization();
}

// Picks one of three endings: log in an authenticated user, fetch a known anonymous user, or
// finish without a user. The anonymous fetch needs both values: a user identifier with an empty
// session token falls through to the last case and makes no request.
void ORVDependencyManager::completeInitialization() {
    const auto settings = sdkSettings();
    const auto users = userSynchronizer();
    if (settings->isAuthenticatedUser()) {
        users->logInWithCompletionHandler(
            onMain([](ORVDependencyManager& self, const std::optional<ORVError>& error,
                      const QVariantMap& userInfo) { self.userUpdated(error, userInfo); }));
        return;
    }
    if (!settings->userId().isEmpty() && !settings->sessionToken().isEmpty()) {
        // The identifier is put on the user before the fetch, because initUser() sets just the
        // application identifier and the local metadata.
        users->user()->setUserId(settings->userId());
        users->fetchUserWithCompletionHandler(
            onMain([](ORVDependencyManager& self, const std::optional<ORVError>& error,
                      const QVariantMap& userInfo) { self.handleFetchAnonymousUser(error, userInfo); }));
        return;
    }
    // No user yet: one is created with the first message or conversation.
    config_->setValidityStatus(ORVConfigValidityStatusValid);
    // The validity status is set beforehand, so a completion handler that looks at the
    // configuration already finds it valid.
    notifyInitializationSuccessful();
    registerForRemoteNotifications();
}

// The status is tested before the error, because some refusals count as a fresh start and not as a
// failure. A 404 that comes with an error forgets the user and still reports success, whereas a
// 500 with an error reports failure and keeps the user. A reply without a status code reads as 0
// and is judged by its error alone.
void ORVDependencyManager::handleFetchAnonymousUser(const std::optional<ORVError>& error,
                                                    const QVariantMap& userInfo) {
    const qint64 status = userInfo.value(ORVStatusCodeIdentifier).toLongLong();
    if (status == 401 || status == 403 || status == 404) {
        forgetUser();
        userUpdated(std::nullopt, {});
    } else if (error) {
        userUpdated(error, userInfo);
    } else if (clientsArrayContainsCurrentClient()) {
        userUpdated(std::nullopt, userInfo);
    } else {
        // The fetch succeeded, but the user's clients do not include this device, so the stored
        // user is given up in the same way as a refused one.
        forgetUser();
        userUpdated(std::nullopt, {});
    }
}

// Compares this device's identifier with the "id" of the fetched user's clients. Entries whose id
// is missing or not a string are passed over, and an empty list gives false, which makes
// handleFetchAnonymousUser() forget the user.
bool ORVDependencyManager::clientsArrayContainsCurrentClient() const {
    const auto current = user();
    if (!current) {
        return false;
    }
    const QString identifier = ORVGetUniqueDeviceIdentifier();
    const QJsonArray clients = current->clients();
    for (const QJsonValue& client : clients) {
        const QJsonValue id = client.toObject().value(QStringLiteral("id"));
        if (id.isString() && id.toString() == identifier) {
            return true;
        }
    }
    return false;
}

// Common end of the login and the anonymous fetch. Details absent from the map reach the failure
// report as empty strings and a status of 0.
void ORVDependencyManager::userUpdated(const std::optional<ORVError>& error, const QVariantMap& userInfo) {
    if (error) {
        config_->setValidityStatus(ORVConfigValidityStatusInvalid);
        notifyInitializationFailedWithError(error, userInfo.value(ORVErrorCodeIdentifier).toString(),
                                            userInfo.value(ORVStatusCodeIdentifier).toLongLong(),
                                            userInfo.value(ORVErrorDescriptionIdentifier).toString());
        return;
    }
    config_->setValidityStatus(ORVConfigValidityStatusValid);
    notifyInitializationSuccessful();
    registerForRemoteNotifications();
}

// Returns the app to having no user. The identifiers are cleared from the settings and from the
// values kept per application before the rebuild, so that the new graph does not start from them.
void ORVDependencyManager::forgetUser() {
    const auto settings = sdkSettings();
    settings->setUserId(QString());
    settings->setSessionToken(QString());
    ORVUserLifecycleManager::clearUserIdForAppId(config_->appId());
    ORVUserLifecycleManager::clearSessionTokenForAppId(config_->appId());
    // The settings' current external identity stays: a host login may have run meanwhile.
    const auto lifecycle = OrvMessagingSdk::getUserLifecycleManager();
    // The SDK's lifecycle manager is used if it serves this very manager. Otherwise a temporary
    // one is made around this object, so that the rebuild does not land on a different graph.
    if (lifecycle && lifecycle->depManager().get() == this) {
        lifecycle->rebuildDependenciesWithExternalId(settings->externalId(), settings->jwt());
    } else {
        ORVUserLifecycleManager(shared_from_this())
            .rebuildDependenciesWithExternalId(settings->externalId(), settings->jwt());
    }
    // Looked up after the rebuild, since a build replaces the storage manager and a pointer taken
    // earlier could be the old one.
    if (const auto manager = conversationStorageManager()) {
        manager->clearStorage();
    }
}

// Success is reported through the configuration fetch's completion handler, called with no error
// and an empty map. If no handler is set, nothing is reported.
void ORVDependencyManager::notifyInitializationSuccessful() {
    if (const auto handler = configFetchScheduler_->fetchCompletionHandler()) {
        handler(std::nullopt, {});
    }
}

void ORVDependencyManager::notifyInitializationFailedWithError(const std::optional<ORVError>& error,
                                                               const QString& code, qint64 statusCode,
                                                               const QString& description) {
    configFetchScheduler_->notifyInitializationFailedWithError(error, code, statusCode, description);
}

// Depends on the configuration allowing push, and is called when the set-up has succeeded.
// Registration is moved to the main thread whatever thread asks for it.
void ORVDependencyManager::registerForRemoteNotifications() {
    if (config_->pushEnabled()) {
        ORVEnsureMainThread([] { orv::platform::PushRegistry::shared().registerForRemoteNotifications(); });
    }
}

void ORVDependencyManager::handleSendPendingMessage(const std::shared_ptr<ORVMessage>& message,
                                                    const QString& conversationId) {
    // The current conversation takes the message when multiple conversations are disabled, when no
    // identifier is given, or when the identifier is its own. With them enabled and "a" current, a
    // message for "b" goes to the outgoing side instead; with them disabled, the same message goes
    // to "a".
    const auto current = conversation();
    if (current && (!config_->multiConvoEnabled() || conversationId.isEmpty() ||
                    conversationId == current->conversationId())) {
        current->sendMessage(message);
        return;
    }
    // The outgoing side sends to the other conversation without making it the current one, so the
    // graph stays as it is.
    if (const auto scheduler = conversationScheduler()) {
        scheduler->sendNotificationReplyForMessage(message, conversationId);
        return;
    }
    // Nothing can send it: reported as not delivered, so that the notification's action ends.
    orv::platform::NotificationCenter::defaultCenter().post(ORVMessageUploadFailedNotification, message.get());
}

QString ORVDependencyManager::getLegacyIdentifier() {
    return ORVGetLegacyUniqueDeviceIdentifier();
}

void ORVDependencyManager::upgradeLegacyIdentifier() {
    ORVUpgradeLegacyUniqueDeviceIdentifier();
}

// Stores the application identifier delivered by the configuration fetch. initUser() copies it
// from the settings, so it has to arrive before the per-user build for the new user to carry it.
void ORVDependencyManager::configFetchScheduler(ORVConfigFetchScheduler&, const QString& appId) {
    if (const auto settings = sdkSettings()) {
        settings->setAppId(appId);
    }
}

// MARK: Fields

std::shared_ptr<ORVSettings> ORVDependencyManager::sdkSettings() const {
    // The pointer is copied under the lock, so the object stays alive for the caller even if a
    // rebuild replaces the field. The lock covers one read: two getter calls in a row may straddle
    // a rebuild and return parts of different graphs.
    std::lock_guard lock(mutex_);
    return sdkSettings_;
}

void ORVDependencyManager::setSdkSettings(const std::shared_ptr<ORVSettings>& settings) {
    // Replaces the pointer alone. Objects already built keep the settings they were given, except
    // the client's header block, which asks sdkSettings() again when it runs.
    replaceField(mutex_, sdkSettings_, settings);
}

std::shared_ptr<ORVUser> ORVDependencyManager::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void ORVDependencyManager::setUser(const std::shared_ptr<ORVUser>& user) {
    replaceField(mutex_, user_, user);
}

std::shared_ptr<ORVRemoteObjectSynchronizer> ORVDependencyManager::synchronizer() const {
    // Null until the first per-user build; the synchroniser made for configuration requests is not
    // returned here.
    std::lock_guard lock(mutex_);
    return synchronizer_;
}

std::shared_ptr<ORVConversationStorageManager> ORVDependencyManager::conversationStorageManager() const {
    std::lock_guard lock(mutex_);
    return conversationStorageManager_;
}

std::shared_ptr<ORVConversationStorage> ORVDependencyManager::conversationStorage() const {
    std::lock_guard lock(mutex_);
    return conversationStorage_;
}

std::shared_ptr<ORVConversationListStorage> ORVDependencyManager::conversationListStorage() const {
    std::lock_guard lock(mutex_);
    return conversationListStorage_;
}

std::shared_ptr<ORVConversation> ORVDependencyManager::conversation() const {
    // Null until a conversation has been loaded. During a rebuild it still returns the previous
    // conversation until loadConversation() stores the new one.
    std::lock_guard lock(mutex_);
    return conversation_;
}

std::shared_ptr<ORVUserSynchronizer> ORVDependencyManager::userSynchronizer() const {
    std::lock_guard lock(mutex_);
    return userSynchronizer_;
}

std::shared_ptr<ORVConversationController> ORVDependencyManager::conversationController() const {
    std::lock_guard lock(mutex_);
    return conversationController_;
}

std::shared_ptr<ORVConversationMonitor> ORVDependencyManager::conversationMonitor() const {
    std::lock_guard lock(mutex_);
    return conversationMonitor_;
}

std::shared_ptr<ORVConversationFetchScheduler> ORVDependencyManager::conversationScheduler() const {
    // Null before a conversation is loaded, which handleSendPendingMessage() handles by reporting
    // the message as failed.
    std::lock_guard lock(mutex_);
    return conversationScheduler_;
}
