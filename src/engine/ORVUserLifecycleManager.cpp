#include "engine/ORVUserLifecycleManager.h"

#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRemoteResponse.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

using orv::platform::MainQueue;

namespace {
// No key exists for an unknown app: "<prefix>_" alone would mix every app's values.
QString keyFor(const QString& prefix, const QString& appId) {
    if (appId.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1_%2").arg(prefix, appId);
}

std::shared_ptr<ORVPersistence> persistence() {
    return ORVPersistence::sharedPersistence();
}

QString readDefaults(const QString& key) {
    return key.isNull() ? QString() : persistence()->getValueFromUserDefaults(key);
}

void writeDefaults(const QString& value, const QString& key) {
    if (!key.isNull()) {
        persistence()->persistValueInUserDefaults(value, key);
    }
}

void removeDefaults(const QString& key) {
    if (!key.isNull()) {
        persistence()->removeValueFromUserDefaults(key);
    }
}

// The keychain value, else a copy an older version kept in user defaults, moved into the
// keychain: the user-defaults entry goes only once the keychain holds the value.
QString readToken(const QString& key) {
    if (key.isNull()) {
        return {};
    }
    const std::shared_ptr<ORVPersistence> store = persistence();
    const QString fromKeychain = store->getValueFromKeychain(key);
    if (!fromKeychain.isEmpty()) {
        return fromKeychain;
    }
    const QString fromDefaults = store->getValueFromUserDefaults(key);
    // Written, then read back: only a copy the keychain really holds lets the old one go.
    if (!fromDefaults.isEmpty() && store->persistValueInKeychain(fromDefaults, key) &&
        store->getValueFromKeychain(key) == fromDefaults) {
        store->removeValueFromUserDefaults(key);
    }
    return fromDefaults;
}

void writeToken(const QString& value, const QString& key) {
    if (!key.isNull()) {
        persistence()->persistValueInKeychain(value, key);
    }
}

void clearToken(const QString& key) {
    if (key.isNull()) {
        return;
    }
    const std::shared_ptr<ORVPersistence> store = persistence();
    store->removeValueFromKeychain(key);
    store->removeValueFromUserDefaults(key);
}
} // namespace

QString ORVUserLifecycleManager::externalIdKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownExternalIdKeyPrefix, appId);
}

QString ORVUserLifecycleManager::jwtKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownJwtKeyPrefix, appId);
}

QString ORVUserLifecycleManager::userIdKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownUserIdKeyPrefix, appId);
}

QString ORVUserLifecycleManager::sessionTokenKeyForAppId(const QString& appId) {
    return keyFor(ORVLastKnownSessionTokenKeyPrefix, appId);
}

QString ORVUserLifecycleManager::lastKnownExternalIdForAppId(const QString& appId) {
    return readDefaults(externalIdKeyForAppId(appId));
}

QString ORVUserLifecycleManager::lastKnownUserIdForAppId(const QString& appId) {
    return readDefaults(userIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownExternalId(const QString& externalId, const QString& appId) {
    writeDefaults(externalId, externalIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownUserId(const QString& userId, const QString& appId) {
    writeDefaults(userId, userIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearExternalIdForAppId(const QString& appId) {
    removeDefaults(externalIdKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearUserIdForAppId(const QString& appId) {
    removeDefaults(userIdKeyForAppId(appId));
}

QString ORVUserLifecycleManager::lastKnownJwtForAppId(const QString& appId) {
    return readToken(jwtKeyForAppId(appId));
}

QString ORVUserLifecycleManager::lastKnownSessionTokenForAppId(const QString& appId) {
    return readToken(sessionTokenKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownJwt(const QString& jwt, const QString& appId) {
    writeToken(jwt, jwtKeyForAppId(appId));
}

void ORVUserLifecycleManager::setLastKnownSessionToken(const QString& sessionToken, const QString& appId) {
    writeToken(sessionToken, sessionTokenKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearJwtForAppId(const QString& appId) {
    clearToken(jwtKeyForAppId(appId));
}

void ORVUserLifecycleManager::clearSessionTokenForAppId(const QString& appId) {
    clearToken(sessionTokenKeyForAppId(appId));
}

// MARK: The instance

std::shared_ptr<ORVUserLifecycleManager>
ORVUserLifecycleManager::initWithDependencyManager(const std::shared_ptr<ORVDependencyManager>& manager) {
    return manager ? std::make_shared<ORVUserLifecycleManager>(manager) : nullptr;
}

ORVUserLifecycleManager::ORVUserLifecycleManager(std::shared_ptr<ORVDependencyManager> manager)
    : depManager_(std::move(manager)) {}

ORVUserLifecycleManager::~ORVUserLifecycleManager() {
    if (heldLogin_) {
        heldLogin_->cancel();
    }
}

std::shared_ptr<ORVDependencyManager> ORVUserLifecycleManager::depManager() const {
    return depManager_;
}

bool ORVUserLifecycleManager::isLoggedIn() const {
    const auto settings = depManager_->sdkSettings();
    return settings && !settings->externalId().isEmpty() && !settings->jwt().isEmpty();
}

bool ORVUserLifecycleManager::appDidBecomeActiveOnce() {
    return OrvMessagingSdk::didBecomeActiveOnce();
}

namespace {

void post(const QString& name, const QVariantMap& userInfo = {}) {
    MainQueue::sync(
        [&] { orv::platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfo); });
}

// The answer of a call whose manager went (destroy()) before the call could run.
void answerCancelled(const ORVLifecycleCompletion& completion) {
    if (completion) {
        completion(ORVUserSynchronizer::cancellationError(),
                   ORVUserSynchronizer::errorUserInfoForStatusCode(0, {}));
    }
}

} // namespace

void ORVUserLifecycleManager::login(const QString& externalId, const QString& jwt,
                                    ORVLifecycleCompletion completion) {
    const auto weak = weak_from_this();
    MainQueue::ensureAsync([weak, externalId, jwt, completion]() mutable {
        const auto self = weak.lock();
        if (!self) {
            answerCancelled(completion);
            return;
        }
        const auto manager = self->depManager_;
        const auto previousUser = manager->user();
        const auto messaging = manager->synchronizer();
        const bool uploadFirst = manager->config()->validityStatus() == ORVConfigValidityStatusValid &&
                                 previousUser && !previousUser->userId().isEmpty() &&
                                 previousUser->isModified() && messaging;
        const auto rebuildAndLogIn = [weak, externalId, jwt, completion] {
            if (const auto s = weak.lock()) {
                s->rebuildDependenciesWithExternalId(externalId, jwt);
                s->startLogin(completion);
            } else {
                answerCancelled(completion);
            }
        };
        if (!uploadFirst) {
            rebuildAndLogIn();
            return;
        }
        // The previous user's changes go up with the previous identity, before the rebuild
        // replaces it; the login follows whatever the upload's result.
        messaging->synchronize(previousUser,
                               [previousUser, rebuildAndLogIn](const std::shared_ptr<ORVRemoteResponse>& r) {
                                   if (!r->error()) {
                                       previousUser->consolidateMetadata();
                                   }
                                   MainQueue::ensureAsync(rebuildAndLogIn);
                               });
    });
}

void ORVUserLifecycleManager::startLogin(ORVLifecycleCompletion completion) {
    const auto weak = weak_from_this();
    const auto loginCompletion = [weak, completion](const std::optional<ORVError>& error,
                                                    const QVariantMap& userInfo) {
        const auto self = weak.lock();
        if (error) {
            post(ORVLoginDidFailNotification, userInfo);
        } else {
            if (self && self->depManager_->config()->isAppActive()) {
                self->depManager_->config()->setValidityStatus(ORVConfigValidityStatusValid);
            }
            post(ORVLoginDidCompleteNotification, userInfo);
        }
        if (completion) {
            MainQueue::sync([&] { completion(error, userInfo); });
        }
    };
    const auto synchronizer = depManager_->userSynchronizer();
    if (!synchronizer) {
        answerCancelled(loginCompletion);
        return;
    }
    const std::weak_ptr<ORVUserSynchronizer> weakSynchronizer = synchronizer;
    HeldLogin login{[weakSynchronizer, loginCompletion] {
                        if (const auto s = weakSynchronizer.lock()) {
                            s->logInWithCompletionHandler(loginCompletion);
                        } else {
                            answerCancelled(loginCompletion);
                        }
                    },
                    [loginCompletion] { answerCancelled(loginCompletion); }};
    if (appDidBecomeActiveOnce()) {
        login.send();
        return;
    }
    // Held, never dropped: sent at the first activation, or cancelled by a teardown.
    if (heldLogin_) {
        std::exchange(heldLogin_, std::nullopt)->cancel();
    }
    heldLogin_ = std::move(login);
}

void ORVUserLifecycleManager::applicationDidBecomeActive() {
    if (auto held = std::exchange(heldLogin_, std::nullopt)) {
        held->send();
    }
}

void ORVUserLifecycleManager::logoutWithCompletionHandler(ORVLifecycleCompletion completion) {
    const auto weak = weak_from_this();
    MainQueue::ensureAsync([weak, completion] {
        const auto self = weak.lock();
        if (!self) {
            answerCancelled(completion);
            return;
        }
        const auto user = ORVUser::currentUser();
        const auto synchronizer = self->depManager_->userSynchronizer();
        if (!user || user->userId().isEmpty() || !synchronizer) {
            // A user never created is logged out locally only.
            self->finishLogout(std::nullopt, {}, completion);
            return;
        }
        synchronizer->logOutWithCompletionHandler(
            [weak, completion](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
                MainQueue::ensureAsync([weak, completion, error, userInfo] {
                    if (const auto s = weak.lock()) {
                        s->finishLogout(error, userInfo, completion);
                    } else if (completion) {
                        completion(error, userInfo);
                    }
                });
            });
    });
}

void ORVUserLifecycleManager::finishLogout(const std::optional<ORVError>& error, const QVariantMap& userInfo,
                                           const ORVLifecycleCompletion& completion) {
    if (error) {
        post(ORVLogoutDidFailNotification, userInfo);
    } else {
        if (const auto conversation = depManager_->conversation()) {
            conversation->removeFromDisk();
        }
        const QString appId = depManager_->sdkSettings()->appId();
        clearUserIdForAppId(appId);
        clearSessionTokenForAppId(appId);
        clearExternalIdForAppId(appId);
        clearJwtForAppId(appId);
        rebuildDependenciesWithExternalId(QString(), QString());
        post(ORVLogoutDidCompleteNotification);
    }
    if (completion) {
        completion(error, userInfo);
    }
}

void ORVUserLifecycleManager::rebuildDependenciesWithExternalId(const QString& externalId,
                                                                const QString& jwt) {
    MainQueue::sync([&] {
        const auto settings = depManager_->sdkSettings();
        settings->setExternalId(externalId);
        settings->setJwt(jwt);
        const auto conversation = depManager_->conversation();
        const auto delegate = conversation ? conversation->delegate() : nullptr;
        const auto scheduler = depManager_->configFetchScheduler();
        const bool initializationComplete = scheduler->isInitializationComplete();
        destroy();
        depManager_->createObjectsWithSettings(settings, depManager_->config());
        if (const auto synchronizer = depManager_->userSynchronizer()) {
            ORVUser::setCurrentUser(synchronizer->user());
        }
        if (const auto rebuilt = depManager_->conversation()) {
            rebuilt->setDelegate(delegate);
        }
        scheduler->setIsInitializationComplete(initializationComplete);
    });
}

void ORVUserLifecycleManager::destroy() {
    MainQueue::sync([this] {
        if (auto held = std::exchange(heldLogin_, std::nullopt)) {
            held->cancel();
        }
        if (const auto manager = depManager_->conversationStorageManager()) {
            manager->clearStorage();
        }
        if (const auto monitor = depManager_->conversationMonitor()) {
            monitor->disconnect();
        }
        depManager_->configFetchScheduler()->destroy();
        if (const auto synchronizer = depManager_->userSynchronizer()) {
            synchronizer->destroy();
        }
        persistence()->ensureProtectedDataAvailable(
            [] { persistence()->removeValueFromUserDefaults(ORVUserNSUserDefaultsKey); });
    });
}
