/*
 * Drives the host-facing side of a messaging library: it checks each call's preconditions, keeps
 * one process-wide object graph, and hands the real work to that graph's schedulers, synchronisers
 * and controllers. Initialisation creates the dependency manager and starts a configuration fetch;
 * when the fetch reports completion, the rest of the graph is built on the main thread, and logins
 * or logouts that were waiting can run. Most methods take a shared copy of the current manager and
 * treat a null one as "not initialised", answering with a refusal, a log line or nothing.
 * Application events observed from load time pause and resume the graph around the background, and
 * also drive launch pushes and push tokens that wait for upload. destroy() and application quit
 * share one teardown, which stops the schedulers before the manager is dropped; results of a
 * dropped graph are recognised by comparing managers and are discarded.
 */
#include "engine/OrvMessagingSdk.h"

#include "engine/ORVAppDelegate.h"
#include "engine/ORVConfigFetchScheduler.h"
#include "engine/ORVConversationController.h"
#include "engine/ORVRemotePushToken.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserLifecycleManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVAPIClientProtocol.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVAvatarImageLoaderStrategy.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVEndpoints.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVRemoteResponse.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUserSettings.h"
#include "model/ORVAuthorInfo.h"
#include "model/ORVConversation.h"
#include "model/ORVJsonValues.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/app/Application.h"
#include "platform/app/Bundle.h"
#include "platform/app/PushRegistry.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/store/FileWriteQueue.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "engine/OrvMessagingSdkPresentation.h"
#include "ui/screens/ORVConversationListDelegate.h"
#include "ui/screens/ORVConversationListViewController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <mutex>

using orv::platform::LogLevel;

namespace {

// The facade's process-wide state. Objects are written on the main thread and read from worker
// threads (queued login and logout steps), so they sit behind one mutex and are copied out; the
// lock is never held while calling out.
struct FacadeState {
    // Not recursive: code that holds it must not call an accessor such as dependencyManager() or
    // managerSettings(), which would lock it a second time.
    std::mutex mutex;
    // Stays set after it has been called, so a later fetch of the same graph answers it again; a
    // new initialisation or application quit replaces or empties it.
    ORVErrorUserInfoCompletion initCompletionHandler;
    // Null means "not initialised" throughout the facade. Readers compare their own manager with
    // this one to tell whether their graph is still current.
    std::shared_ptr<ORVDependencyManager> depManager;
    std::shared_ptr<ORVUserLifecycleManager> userLifecycleManager;
    std::shared_ptr<ORVImageLoader> avatarImageLoader;
    // Empty until the host gives names. The teardown leaves them in place, so a later set-up
    // applies them again.
    std::optional<std::pair<QString, QString>> userNames;
    // Weak, as is the list delegate below: the host owns its delegates, and one that has gone
    // simply reads as null.
    std::weak_ptr<ORVConversationDelegate> conversationDelegate;
    std::weak_ptr<ORVConversationListDelegate> conversationListDelegate;
    // Replaced by each set-up but not cleared by releaseDependencies(), so the next set-up can
    // still recognise its predecessor in the notification centre.
    std::shared_ptr<ORVAppDelegate> appDelegate;
    std::function<void(const QString&)> showConversationHandler;

    // The flags from here on are atomics, read and written without the mutex. Each stands alone,
    // so no reader may expect two of them to change together.
    std::atomic<bool> didBecomeActiveOnce{false};
    std::atomic<bool> launchedFromPushNotification{false};
    std::atomic<bool> didGoToBackground{false};
    std::atomic<bool> suppressInAppNotifs{false};
    //! A stored token waits for the device's client identifier before it is uploaded.
    std::atomic<bool> pushTokenUploadWaiting{false};
};

// A function-local static is built on first use, so static initialisers in other units may reach
// the state whatever order they run in.
FacadeState& state() {
    static FacadeState instance;
    return instance;
}

// Null, "" and "   " all count as blank, because trimmed() leaves nothing of any of them.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// The user synchroniser of a set-up graph; null before the set-up.
std::shared_ptr<ORVUserSynchronizer> userSynchronizer() {
    const auto manager = OrvMessagingSdk::dependencyManager();
    return manager ? manager->userSynchronizer() : nullptr;
}

// A completion answered on the main thread (at once when the answer comes there).
ORVErrorUserInfoCompletion onMainThread(ORVErrorUserInfoCompletion completion) {
    // A null completion still yields a callable wrapper, so callers can invoke the result without
    // a test. The error and the user information are copied into the queued closure, since the
    // references may be gone by the time it runs.
    return [completion = std::move(completion)](const std::optional<ORVError>& error,
                                                const QVariantMap& userInfo) {
        if (completion) {
            orv::platform::MainQueue::ensureAsync([completion, error, userInfo] { completion(error, userInfo); });
        }
    };
}

// The refusal of a call whose completion has no user information: logged, and its error
// carries the three entries itself.
ORVError refusalWithInfo(const QString& message) {
    // Relies on failWithError() calling its completion before it returns: the lambda writes to
    // this local by reference, and the dereference at the end needs the value to be there.
    std::optional<ORVError> refused;
    OrvMessagingSdk::failWithError(message, [&refused](const std::optional<ORVError>& error,
                                                       const QVariantMap& userInfo) {
        // Domain and code are kept and the separate user information is folded into the error, for
        // completions that take an error alone.
        refused = ORVError(error->domain, error->code, userInfo);
    });
    return *refused;
}

// The library's load hook: the facade observes the application events from the start.
[[maybe_unused]] const bool loaded = [] {
    // Runs during static initialisation, before main(), so nothing that needs an application
    // object may be added to load() itself.
    OrvMessagingSdk::load();
    return true;
}();

} // namespace

// MARK: Refusals

std::pair<ORVError, QVariantMap> OrvMessagingSdk::refusal(const QString& message) {
    // The code 400 appears twice on purpose: in the error, and in the user information beside
    // "bad_request", so a host can read either one.
    return {ORVError(ORVErrorDomainIdentifier, 400),
            ORVConfigFetchScheduler::failureUserInfo(QStringLiteral("bad_request"), 400, message)};
}

void OrvMessagingSdk::failWithError(const QString& message, LogLevel level,
                                    const ORVErrorUserInfoCompletion& completionHandler) {
    failWithError(message, message, level, completionHandler);
}

// The log text and the host's message are separate parameters, so a message that names a user can
// be answered without being logged. The line is logged even without a completion, and the
// completion runs synchronously on the calling thread.
void OrvMessagingSdk::failWithError(const QString& message, const QString& logText, LogLevel level,
                                    const ORVErrorUserInfoCompletion& completionHandler) {
    orv::platform::log(level, logText);
    if (completionHandler) {
        const auto [error, userInfo] = refusal(message);
        completionHandler(error, userInfo);
    }
}

void OrvMessagingSdk::failWithError(const QString& message,
                                    const ORVErrorUserInfoCompletion& completionHandler) {
    failWithError(message, LogLevel::Warning, completionHandler);
}

// MARK: Initialisation

void OrvMessagingSdk::initWithSettings(const std::shared_ptr<ORVSettings>& settings,
                                       ORVErrorUserInfoCompletion completionHandler) {
    // The checks run before anything is stored, so a refused call changes no state; in particular
    // a second call cannot replace the handler of the first. Their order decides which message the
    // host sees when several apply.
    if (!settings) {
        failWithError(QStringLiteral("Init called with nil settings, aborting init sequence!"),
                      LogLevel::Error, completionHandler);
        return;
    }
    // Settings are found as soon as a manager exists, even while its first fetch is still running.
    // After destroy() there are none, and initialisation is accepted again.
    if (managerSettings()) {
        failWithError(QStringLiteral("Init called more than once, aborting init sequence!"), LogLevel::Error,
                      completionHandler);
        return;
    }
    const QString integrationId = settings->integrationId();
    if (integrationId.isNull() || isBlank(integrationId)) {
        failWithError(
            QStringLiteral("Provided settings did not have an integration id, aborting init sequence!"),
            LogLevel::Error, completionHandler);
        return;
    }
    // Both become labels of the configuration host.
    const QString region = settings->region();
    // An empty region passes and an empty integration id was refused above. With the id "abc" a
    // region "" or "eu-1" goes through, while "eu.1" is refused for its dot.
    if (!ORVIsServiceIdentifier(integrationId) || !(region.isEmpty() || ORVIsServiceIdentifier(region))) {
        failWithError(
            QStringLiteral("Provided settings have an integration id or region with characters other than "
                           "letters, digits, \"-\" and \"_\", aborting init sequence!"),
            LogLevel::Error, completionHandler);
        return;
    }
    {
        // The handler it replaces is released after the lock, with this parameter.
        std::lock_guard lock(state().mutex);
        std::swap(state().initCompletionHandler, completionHandler);
    }
    // Comes after the handler is stored, because the fetch started in here looks the handler up
    // when its result arrives.
    initWithSettingsInternal(settings);
}

std::shared_ptr<ORVSettings> OrvMessagingSdk::settings() {
    return managerSettings();
}

// MARK: Identity

void OrvMessagingSdk::login(const QString& externalId, const QString& jwt,
                            ORVErrorUserInfoCompletion completionHandler) {
    // The refusals go from cheapest to most specific, and each answers the completion at once.
    // Only a call that passes them all is queued behind the initialisation.
    if (externalId.isEmpty()) {
        failWithError(QStringLiteral("Login called with nil or empty externalId. Call logout instead!"),
                      completionHandler);
        return;
    }
    if (jwt.isEmpty()) {
        failWithError(QStringLiteral("Login called with nil or empty jwt. Ignoring!"), completionHandler);
        return;
    }
    const auto current = managerSettings();
    if (!current) {
        failWithError(QStringLiteral("Login called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    // Switching users is what the two screen checks prevent. The same user with a fresh jwt may
    // log in while a screen is shown, because sameUser lets the call past both.
    const bool sameUser = externalId == current->externalId();
    if (ORVConversationViewController::isConversationShown() && !sameUser) {
        failWithError(QStringLiteral("Tried to switch users while on the conversation screen. Ignoring!"),
                      completionHandler);
        return;
    }
    if (ORVConversationListViewController::isConversationListShown() && !sameUser) {
        failWithError(
            QStringLiteral("Tried to switch users while on the conversation list screen. Ignoring!"),
            completionHandler);
        return;
    }
    // Same user and same jwt means there is nothing to send. If the last login succeeded, the
    // caller gets a success with the current user; otherwise the call is refused as a repeat. For
    // example, "u1" with jwt "a" after a successful login with both is answered here, but "u1"
    // with jwt "b" goes on to performLogin().
    if (sameUser && jwt == current->jwt()) {
        if (lastLoginSucceeded()) {
            if (completionHandler) {
                const QVariantMap userInfo = currentUserInfo();
                // The lambda captures by reference, so this has to stay a synchronous call; an
                // asynchronous one would read locals that are gone.
                orv::platform::MainQueue::sync([&] { completionHandler(std::nullopt, userInfo); });
            }
        } else {
            // The caller hears which user; the log never names one.
            failWithError(QStringLiteral("User %1 is already logged in. Ignoring!").arg(externalId),
                          QStringLiteral("User is already logged in. Ignoring!"), LogLevel::Warning,
                          completionHandler);
        }
        return;
    }
    // Everything is captured by value because the step may run much later, when the configuration
    // fetch completes.
    runWhenInitializationComplete(
        [externalId, jwt, completionHandler] { performLogin(externalId, jwt, completionHandler); });
}

// Has the same screen rules as login(), but without the same-user exception, since a logout
// changes the user in any case.
void OrvMessagingSdk::logoutWithCompletionHandler(ORVErrorUserInfoCompletion completionHandler) {
    if (!managerSettings()) {
        failWithError(QStringLiteral("Logout called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    if (ORVConversationViewController::isConversationShown()) {
        failWithError(QStringLiteral("Tried to switch users while on the conversation screen. Ignoring!"),
                      completionHandler);
        return;
    }
    if (ORVConversationListViewController::isConversationListShown()) {
        failWithError(
            QStringLiteral("Tried to switch users while on the conversation list screen. Ignoring!"),
            completionHandler);
        return;
    }
    // Logged as Info rather than Warning, yet the completion still receives the refusal error, so
    // a host must not read a logout without a user as a success.
    if (!lifecycleIsLoggedIn()) {
        failWithError(QStringLiteral("Logout called, but no user was logged in. Ignoring!"), LogLevel::Info,
                      completionHandler);
        return;
    }
    // The session can change between this call and the queued step, so performLogout() looks the
    // lifecycle manager up again instead of receiving it from here.
    runWhenInitializationComplete([completionHandler] { performLogout(completionHandler); });
}

// The settings test comes first, so the answer is false before initialisation and after destroy().
bool OrvMessagingSdk::isUserLoggedIn() {
    return managerSettings() && lifecycleIsLoggedIn();
}

// There is no completion to answer, so a refused call leaves nothing but a log line. The screen
// checks keep the graph alive under a conversation or list screen that is still shown.
void OrvMessagingSdk::destroy() {
    if (!dependencyManager()) {
        orv::platform::logLine(QStringLiteral(
            "<ORVMESSAGINGSDK::WARNING> Tried to destroy without being initialized first. Ignoring!"));
        return;
    }
    if (ORVConversationViewController::isConversationShown()) {
        orv::platform::logLine(QStringLiteral(
            "<ORVMESSAGINGSDK::WARNING> Tried to destroy while on the conversation screen. Ignoring!"));
        return;
    }
    if (ORVConversationListViewController::isConversationListShown()) {
        orv::platform::logLine(QStringLiteral(
            "<ORVMESSAGINGSDK::WARNING> Tried to destroy while on the conversation list screen. Ignoring!"));
        return;
    }
    destroyDependencies();
}

void OrvMessagingSdk::reportApplicationDidBecomeActive() {
    orv::platform::Application::shared().didBecomeActive();
}

void OrvMessagingSdk::reportApplicationDidEnterBackground() {
    orv::platform::Application::shared().didEnterBackground();
}

void OrvMessagingSdk::setUserFirstName(const QString& firstName, const QString& lastName) {
    // Nothing is sent from here. setupDependencyManager() copies the names onto the current user,
    // so names meant for the first set-up must be given before the configuration fetch completes.
    std::lock_guard lock(state().mutex);
    state().userNames = std::make_pair(firstName, lastName);
}

std::optional<std::pair<QString, QString>> OrvMessagingSdk::pendingUserNames() {
    std::lock_guard lock(state().mutex);
    return state().userNames;
}

// MARK: Screens

bool OrvMessagingSdk::isConversationShown() {
    return ORVConversationViewController::isConversationShown();
}

bool OrvMessagingSdk::isConversationListShown() {
    return ORVConversationListViewController::isConversationListShown();
}

// Tests only that settings exist, not that the configuration has arrived, so true does not mean
// that the set-up is finished.
bool OrvMessagingSdk::isPreparedToShow() {
    if (managerSettings()) {
        return true;
    }
    orv::platform::logLine(
        QStringLiteral("<ORVMESSAGINGSDK::ERROR> Show called before settings have been initialized!"));
    return false;
}

// MARK: Process-wide objects

std::shared_ptr<ORVDependencyManager> OrvMessagingSdk::dependencyManager() {
    // The returned copy shares ownership: a caller that holds it can finish its work even if
    // destroy() drops the facade's reference meanwhile. Fetch it once per operation, because two
    // calls may return different managers.
    std::lock_guard lock(state().mutex);
    return state().depManager;
}

void OrvMessagingSdk::setDependencyManager(const std::shared_ptr<ORVDependencyManager>& manager) {
    // The previous manager is released after the lock, so its teardown cannot run under it.
    std::shared_ptr<ORVDependencyManager> previous;
    {
        std::lock_guard lock(state().mutex);
        previous = std::exchange(state().depManager, manager);
    }
}

std::shared_ptr<ORVImageLoader> OrvMessagingSdk::avatarImageLoader() {
    std::lock_guard lock(state().mutex);
    return state().avatarImageLoader;
}

// Uses the same exchange as setDependencyManager(): the old loader outlives the inner block and is
// destroyed with the mutex free.
void OrvMessagingSdk::setImageLoader(const std::shared_ptr<ORVImageLoader>& loader) {
    std::shared_ptr<ORVImageLoader> previous;
    {
        std::lock_guard lock(state().mutex);
        previous = std::exchange(state().avatarImageLoader, loader);
    }
}

// Null before initialisation and after teardown; callers test for that.
std::shared_ptr<ORVUserLifecycleManager> OrvMessagingSdk::getUserLifecycleManager() {
    std::lock_guard lock(state().mutex);
    return state().userLifecycleManager;
}

void OrvMessagingSdk::setUserLifecycleManager(const std::shared_ptr<ORVUserLifecycleManager>& manager) {
    std::shared_ptr<ORVUserLifecycleManager> previous;
    {
        std::lock_guard lock(state().mutex);
        previous = std::exchange(state().userLifecycleManager, manager);
    }
}

bool OrvMessagingSdk::didBecomeActiveOnce() {
    return state().didBecomeActiveOnce.load();
}

// Set either by the first activation event or by initialisation when the application is already
// active, whichever comes first.
void OrvMessagingSdk::setDidBecomeActiveOnce(bool value) {
    state().didBecomeActiveOnce.store(value);
}

bool OrvMessagingSdk::wasLaunchedFromPushNotification() {
    return state().launchedFromPushNotification.load();
}

// MARK: Resources

QString OrvMessagingSdk::getResourceBundle() {
    // Decided once per process, so a bundle directory that appears after the first call is not
    // noticed. A copy beside the host application wins over the library's own resources.
    static const QString bundle = [] {
        const QString inHost =
            orv::platform::Bundle::mainBundlePath() + QStringLiteral("/OrvMessagingSdk.bundle");
        if (QFileInfo(inHost).isDir()) {
            return inHost;
        }
        QString own = orv::platform::ResourceBundlePath;
        // Assumes that ResourceBundlePath ends in a slash; without one, this would cut a character
        // off the directory name.
        own.chop(1); // no trailing "/"
        return own;
    }();
    return bundle;
}

// The name and type are joined with a dot, so "ios7-icon" and "ttf" look for "ios7-icon.ttf".
// Callers test for a null result to detect a missing file.
QString OrvMessagingSdk::pathForResource(const QString& name, const QString& type) {
    return orv::platform::Bundle::existingFileInside(getResourceBundle(), name + QLatin1Char('.') + type);
}

QImage OrvMessagingSdk::getImageFromResourceBundle(const QString& name) {
    const QString path = pathForResource(name, QStringLiteral("png"));
    // A missing file and one Qt cannot decode both give a null QImage.
    return path.isNull() ? QImage() : QImage(path);
}

QString OrvMessagingSdk::getLegacyIdentifier() {
    return ORVGetLegacyUniqueDeviceIdentifier();
}

// Qt's font database needs a QGuiApplication, so this is called from the launch event and must not
// move into load(), which runs before main().
void OrvMessagingSdk::loadSymbolFont() {
    const QString path = pathForResource(QStringLiteral("ios7-icon"), QStringLiteral("ttf"));
    // Returns before the once flag is touched, so a later call looks for the file again.
    if (path.isNull()) {
        orv::platform::logLine(
            QStringLiteral("<ORVMESSAGINGSDK::ERROR> Could not find \"OrvMessagingSdk.bundle\" resource "
                           "bundle. Please include it in "
                           "your project's \"Copy Bundle Resources\" build phase"));
        return;
    }
    // Registered once per process; a failed registration is ignored like the platform's.
    static std::once_flag registered;
    std::call_once(registered, [&] { QFontDatabase::addApplicationFont(path); });
}

// MARK: Application events

void OrvMessagingSdk::load() {
    static std::once_flag once;
    // Guarded because observers registered twice would run every application event handler twice.
    std::call_once(once, [] {
        auto& center = orv::platform::NotificationCenter::defaultCenter();
        // Never removed: kept for the life of the process.
        static auto* tokens = new std::vector<orv::platform::ObserverToken>();
        tokens->push_back(center.addObserver(orv::platform::ApplicationDidFinishLaunchingNotification,
                                             &OrvMessagingSdk::applicationDidFinishLaunching));
        tokens->push_back(center.addObserver(orv::platform::ApplicationDidEnterBackgroundNotification,
                                             &OrvMessagingSdk::applicationDidEnterBackground));
        tokens->push_back(center.addObserver(orv::platform::ApplicationDidBecomeActiveNotification,
                                             &OrvMessagingSdk::applicationDidBecomeActive));
    });
}

// Only records that a push started the application. Opening the conversation waits for
// applicationDidBecomeActive(), since at launch there may be no graph and no conversation yet.
void OrvMessagingSdk::applicationDidFinishLaunching(const orv::platform::Notification& notification) {
    loadSymbolFont();
    const QVariant payload =
        notification.userInfo.value(orv::platform::ApplicationLaunchOptionsRemoteNotificationKey);
    // A launch without a push has no such key, so the QVariant is invalid and the filter is not
    // asked.
    if (payload.isValid() && isLibraryPushNotification(payload.toMap())) {
        state().launchedFromPushNotification.store(true);
    }
}

// The order matters: the first-activation test must read the flag before it is set, and the return
// from the background comes last, after the lifecycle manager has heard of the activation.
void OrvMessagingSdk::applicationDidBecomeActive(const orv::platform::Notification& notification) {
    // Fetches on the first activation alone, and only when initialisation has run without a result
    // so far. Later activations refresh through returnFromBackground().
    if (!state().didBecomeActiveOnce.load() && managerSettings() && configValidityUnknown()) {
        fetchConfig();
    }
    state().didBecomeActiveOnce.store(true);
    if (const auto lifecycle = getUserLifecycleManager()) {
        lifecycle->applicationDidBecomeActive();
    }
    // showConversation() clears the flag once a conversation is found. Without one the flag stays
    // set, and the next activation tries again.
    if (state().launchedFromPushNotification.load()) {
        showConversationFromPush(notification.userInfo);
    }
    // Protected data may be back, and with it the device's client identifier.
    uploadWaitingPushToken();
    // exchange() reads and clears in one step, so each stay in the background is followed by one
    // return, and an activation without one skips it.
    if (state().didGoToBackground.exchange(false)) {
        returnFromBackground();
    }
}

void OrvMessagingSdk::applicationDidEnterBackground(const orv::platform::Notification&) {
    enterBackground();
    state().didGoToBackground.store(true);
}

// MARK: Steps that reach the engine (those whose parts are not built yet say so)

std::shared_ptr<ORVSettings> OrvMessagingSdk::managerSettings() {
    // The facade's test for "initialised": settings are reachable exactly as long as there is a
    // manager that holds them.
    const auto manager = dependencyManager();
    return manager ? manager->sdkSettings() : nullptr;
}

// Builds the small graph the fetch needs: the manager, the current user and the lifecycle manager.
// The larger part waits for setupDependencyManager(), once the configuration is known.
void OrvMessagingSdk::initWithSettingsInternal(const std::shared_ptr<ORVSettings>& settings) {
    releaseWhenApplicationQuits();
    // No host has to report its application's state: an active one counts from now on, and its
    // changes reach the library as application events.
    if (orv::platform::Application::shared().followApplicationState()) {
        setDidBecomeActiveOnce(true);
    }
    if (!dependencyManager()) {
        const auto manager = ORVDependencyManager::initWithSettings(settings);
        // Set before the manager is published, so a thread that finds the new manager also finds
        // its user.
        ORVUser::setCurrentUser(manager->user());
        setDependencyManager(manager);
        // The set-up belongs to the manager it was registered for: a fetch that completes after
        // destroy(), or for a manager that was replaced, builds nothing.
        const std::weak_ptr<ORVDependencyManager> registered = manager;
        // The callback holds the manager weakly: the manager owns the scheduler and the scheduler
        // keeps the callback, so a strong reference would make a cycle that keeps the graph alive.
        manager->configFetchScheduler()->addCallbackOnInitializationComplete([registered] {
            // Synchronous, so the scheduler's callback does not return before the graph is built.
            orv::platform::MainQueue::sync([registered] {
                const auto current = registered.lock();
                if (current && current == dependencyManager()) {
                    setupDependencyManager();
                }
            });
        });
        // Needed before the fetch starts, because a login released by its completion asks for the
        // lifecycle manager and is refused without one.
        setUserLifecycleManager(ORVUserLifecycleManager::initWithDependencyManager(manager));
    }
    // Must follow setDependencyManager(): fetchConfig() works on the current manager and silently
    // does nothing without one.
    fetchConfig();
}

// Used for the first fetch, for a first activation without a result and for the return from the
// background, so all three report through the same completion handler.
void OrvMessagingSdk::fetchConfig() {
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    // Results of a graph that has been torn down or replaced do not reach the host. Decided on
    // the main thread, where destroy() and initialisation run, so that no teardown falls between
    // the decision and the answer.
    const std::weak_ptr<ORVDependencyManager> registered = manager;
    manager->configFetchScheduler()->scheduleImmediatelyWithCompletion(
        [registered](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
            // The parameters are captured by reference, which holds only as long as this call
            // waits for the block to finish.
            orv::platform::MainQueue::sync([&] {
                const auto current = registered.lock();
                if (current && current == dependencyManager()) {
                    configFetchSchedulerCompletionHandler(error, userInfo);
                }
            });
        });
}

// Runs on the main thread from the initialisation callback. createObjectsWithSettings() comes
// first because later steps use what it makes, such as the synchronisers behind a push token
// upload.
void OrvMessagingSdk::setupDependencyManager() {
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    // The graph gives the host's conversation delegate to its current conversation.
    manager->createObjectsWithSettings(manager->sdkSettings());
    manager->handleUpdatedSettings();
    // Applied after the graph is built, on whichever user is current then. Without stored names
    // the user's own stay untouched.
    if (const auto names = pendingUserNames()) {
        if (const auto user = ORVUser::currentUser()) {
            user->setFirstName(names->first);
            user->setLastName(names->second);
        }
    }
    setImageLoader(ORVImageLoader::initWithStrategy(std::make_shared<ORVAvatarImageLoaderStrategy>()));
    // The connection monitor reconnects on this notification when the network returns.
    auto& reachability = orv::platform::Reachability::shared();
    // Installed before monitoring starts, so that the first status change already finds it. The
    // status itself is not passed on; observers receive the Reachability object and can ask it.
    reachability.setStatusChangeCallback([&reachability](orv::platform::ReachabilityStatus) {
        orv::platform::NotificationCenter::defaultCenter().post(ORVReachabilityStatusChangedNotification,
                                                                &reachability);
    });
    reachability.startMonitoring();
    setupAppDelegate(manager);
    uploadWaitingPushToken();
}

// Makes a new delegate for each set-up and puts it in front of the host's. The two settings are
// independent: one governs push registration events, the other the notification centre.
void OrvMessagingSdk::setupAppDelegate(const std::shared_ptr<ORVDependencyManager>& manager) {
    const auto settings = manager->sdkSettings();
    const auto appDelegate =
        ORVAppDelegate::initWithPushFilter(std::make_shared<ORVPushNotificationFilter>(), manager);
    std::shared_ptr<ORVAppDelegate> previous;
    {
        std::lock_guard lock(state().mutex);
        // The previous delegate is kept past the lock, because the notification centre step below
        // must still compare against it.
        previous = std::exchange(state().appDelegate, appDelegate);
    }
    if (settings->enableAppDelegateSwizzling()) {
        // The library sees the push events first; the host's push delegate still gets them.
        orv::platform::PushRegistry::shared().setLibraryDelegate(appDelegate);
    }
    if (settings->enableUserNotificationCenterDelegateOverride()) {
        const auto center = orv::platform::UserNotificationCenter::current();
        auto other = center->delegate();
        // Suppose the host's delegate is H and an earlier set-up left A1 in the centre. The new A2
        // then takes H from A1 and forwards to H. Without this case A2 would forward to A1, and
        // each further set-up would add a link to the chain.
        if (previous && other == previous) {
            // A set-up after one whose centre was not given back: the host's stays the other one.
            other = previous->otherNotificationCenterDelegate();
        }
        appDelegate->setOtherNotificationCenterDelegate(other);
        center->setDelegate(appDelegate);
    }
}

// Must run while the manager still exists, because it reads the setting from it. After
// releaseDependencies() it would return early and leave the library's delegate installed.
void OrvMessagingSdk::releaseNotificationCenter() {
    const auto appDelegate = orvAppDelegate();
    const auto settings = managerSettings();
    if (!appDelegate || !settings || !settings->enableUserNotificationCenterDelegateOverride()) {
        return;
    }
    const auto center = orv::platform::UserNotificationCenter::current();
    // Gives back only what the library still holds: if the host has installed another delegate
    // since, that one stays.
    if (center->delegate() == appDelegate) {
        center->setDelegate(appDelegate->otherNotificationCenterDelegate());
    }
}

// Posts the notification before calling the host's completion, so observers hear of the result
// first. Runs for each fetch that reports, not just the first.
void OrvMessagingSdk::configFetchSchedulerCompletionHandler(const std::optional<ORVError>& error,
                                                            const QVariantMap& userInfo) {
    auto& center = orv::platform::NotificationCenter::defaultCenter();
    if (error) {
        center.post(ORVInitializationDidFailNotification, nullptr, userInfo);
    } else {
        center.post(ORVInitializationDidCompleteNotification, nullptr);
    }
    ORVErrorUserInfoCompletion completion;
    {
        std::lock_guard lock(state().mutex);
        // Copied out and called with the mutex free, because the host may call straight back into
        // the facade, whose accessors take the same mutex.
        completion = state().initCompletionHandler;
    }
    if (completion) {
        completion(error, userInfo);
    }
}

void OrvMessagingSdk::runWhenInitializationComplete(std::function<void()> step) {
    const auto manager = dependencyManager();
    if (!manager) {
        // Without a manager nothing would ever complete, so the step runs at once; performLogin()
        // and performLogout() then answer the caller with their own refusal.
        step();
        return;
    }
    // One decision with the completion: the step runs now, or in the completion, never twice.
    manager->configFetchScheduler()->performWhenInitializationComplete(std::move(step));
}

bool OrvMessagingSdk::lastLoginSucceeded() {
    // Before the set-up there is no user synchroniser, so no login has succeeded.
    const auto manager = dependencyManager();
    const auto users = manager ? manager->userSynchronizer() : nullptr;
    return users && users->lastLoginResult() == ORVLoginResultSuccess;
}

bool OrvMessagingSdk::lifecycleIsLoggedIn() {
    const auto lifecycle = getUserLifecycleManager();
    return lifecycle && lifecycle->isLoggedIn();
}

QVariantMap OrvMessagingSdk::currentUserInfo() {
    // The same key is used whether or not there is a user, so a reader of the map has to allow for
    // a null one.
    return {{ORVUserIdentifier, QVariant::fromValue(ORVUser::currentUser())}};
}

// Checks for the managers again, because the step may have waited and a destroy() may have come in
// between. The caller is then refused instead of being left without an answer.
void OrvMessagingSdk::performLogin(const QString& externalId, const QString& jwt,
                                   const ORVErrorUserInfoCompletion& completionHandler) {
    const auto lifecycle = getUserLifecycleManager();
    const auto manager = dependencyManager();
    if (!lifecycle || !manager) {
        failWithError(QStringLiteral("Login called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    // Without a logged-in user the current conversation belongs to the session before the login,
    // and its stored copy is removed before the new user takes over. The step is skipped when one
    // logged-in user follows another or renews a jwt.
    if (!lifecycle->isLoggedIn()) {
        if (const auto conversation = manager->conversation()) {
            conversation->removeFromDisk();
        }
    }
    lifecycle->login(externalId, jwt, completionHandler);
}

void OrvMessagingSdk::performLogout(const ORVErrorUserInfoCompletion& completionHandler) {
    const auto lifecycle = getUserLifecycleManager();
    if (!lifecycle) {
        failWithError(QStringLiteral("Logout called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    lifecycle->logoutWithCompletionHandler(completionHandler);
}

// Takes three stages in a fixed order: give back the notification centre, clear what is stored
// while the graph can still do it, then drop the graph.
void OrvMessagingSdk::destroyDependencies() {
    releaseNotificationCenter();
    if (const auto lifecycle = getUserLifecycleManager()) {
        // The stored conversations, the pending profile and the per-user schedulers.
        lifecycle->destroy();
    } else if (const auto manager = dependencyManager()) {
        // The route without a lifecycle manager clears the conversations and the stored user
        // directly. The storage may not exist yet if the set-up never ran, hence the test.
        if (const auto storage = manager->conversationStorageManager()) {
            storage->clearStorage();
        }
        ORVPersistence::sharedPersistence()->removeValueFromUserDefaults(ORVUserNSUserDefaultsKey);
    }
    // From here on the facade reads as uninitialised, so the save that follows finds no manager
    // and just flushes the writes already queued.
    releaseDependencies();
    // Saves still waiting are written before destroy returns.
    savePendingWrites();
    // The host's completion stays until a new initialisation replaces it; no result of the old
    // graph reaches it (fetchConfig answers only the current manager's results).
}

// Shared by destroy() and application quit, so it must not delete stored data: a quit has to leave
// that for the next start.
void OrvMessagingSdk::releaseDependencies() {
    // The schedulers are stopped first, so that no retry or upload of the old graph runs on.
    if (const auto manager = dependencyManager()) {
        // The user synchroniser is null before the set-up, while the configuration scheduler is
        // there from the manager's creation and needs no test.
        if (const auto users = manager->userSynchronizer()) {
            users->destroy();
        }
        manager->configFetchScheduler()->destroy();
    }
    ORVUser::setCurrentUser(nullptr);
    orv::platform::Reachability::shared().stopMonitoring();
    setUserLifecycleManager(nullptr);
    // Drops the facade's reference. Callbacks that compare their manager with the current one now
    // find a mismatch and discard their results.
    setDependencyManager(nullptr);
    setImageLoader(nullptr);
}

// The flush comes last, so that writes queued by the refresh are included. Without a manager the
// refresh is skipped and the flush still runs.
void OrvMessagingSdk::savePendingWrites() {
    if (const auto manager = dependencyManager()) {
        if (const auto storage = manager->conversationStorageManager()) {
            storage->refreshPendingListEntries();
        }
    }
    orv::platform::FileWriteQueue::shared().flush();
}

void OrvMessagingSdk::releaseWhenApplicationQuits() {
    // The graph's sessions and timers need the application object and its event loop: left to
    // the statics' destruction, they would be torn down after the application is gone, each
    // network thread waiting out its time-out and then being terminated. What is stored stays.
    static QPointer<QCoreApplication> observed;
    // There may be no application object yet, and then nothing is connected; a later
    // initialisation tries again.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || observed == application) {
        return;
    }
    // Initialising, destroying and initialising again under one application connects once. The
    // QPointer clears itself when the application is deleted, so a new application object is
    // connected afresh even if it has the same address.
    observed = application;
    // The application is also the context object, so the connection goes away with it.
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] {
        // Saving happens on both sides of the release: the first call needs the manager to refresh
        // the list entries, and the second writes whatever the teardown itself queued.
        savePendingWrites();
        releaseDependencies();
        savePendingWrites();
        // Nothing can answer the host's completion any more; what it holds goes while the
        // application still exists.
        ORVErrorUserInfoCompletion released;
        // Declared after the variable it protects, so it unlocks first: the handler, and whatever
        // its captures own, is destroyed with the mutex free.
        std::lock_guard lock(state().mutex);
        released.swap(state().initCompletionHandler);
    });
}

bool OrvMessagingSdk::configValidityUnknown() {
    // Without a configuration the validity reads as Unknown.
    const auto manager = dependencyManager();
    return !manager || manager->config()->validityStatus() == ORVConfigValidityStatusUnknown;
}

// Before the first set-up there is no app delegate, so a launch push is judged by a fresh filter
// of the same type.
bool OrvMessagingSdk::isLibraryPushNotification(const QVariantMap& payload) {
    const auto appDelegate = orvAppDelegate();
    const auto filter = appDelegate ? appDelegate->pushFilter() : std::make_shared<ORVPushNotificationFilter>();
    return filter->isOrvMessagingSdkNotification(payload);
}

// Opens the current conversation, whatever the notification says. Without one it returns with the
// launch flag still set.
void OrvMessagingSdk::showConversationFromPush(const QVariantMap& userInfo) {
    const auto manager = dependencyManager();
    const auto conversation = manager ? manager->conversation() : nullptr;
    if (conversation) {
        showConversation(conversation, ORVConversationActionPushNotification, userInfo);
    }
}

// Undoes enterBackground() according to the configuration's state: Unknown restarts the fetch,
// Valid resumes uploads and the live connection, anything else does nothing.
void OrvMessagingSdk::returnFromBackground() {
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    const auto validity = manager->config()->validityStatus();
    const auto settings = manager->sdkSettings();
    // enterBackground() stopped the scheduler for a configuration that was not valid, so it has to
    // be restored before it can fetch. An Unknown state without an app id falls through to the
    // next test and returns.
    if (validity == ORVConfigValidityStatusUnknown && settings && !settings->appId().isEmpty()) {
        manager->configFetchScheduler()->restore();
        fetchConfig();
        return;
    }
    if (validity != ORVConfigValidityStatusValid) {
        return;
    }
    const auto users = manager->userSynchronizer();
    // Null without a synchroniser, and the realtime settings below are null in turn. Both later
    // conditions depend on this chain when they dereference users.
    const auto userSettings = users ? users->user()->settings() : nullptr;
    // Uploads resume only if rescheduling had been switched off, as enterBackground() does. If it
    // is still on, no extra upload is started.
    if (userSettings && userSettings->profileEnabled() && !users->rescheduleAutomatically()) {
        users->setRescheduleAutomatically(true);
        users->scheduleImmediately();
    }
    const auto monitor = manager->conversationMonitor();
    const auto realtime = userSettings ? userSettings->realtime() : nullptr;
    // The user and the settings must both allow it: a user who has not started a conversation gets
    // no connection, even with realtime enabled.
    if (monitor && users->user()->conversationStarted() && realtime && realtime->enabled()) {
        // A connection made once before comes back at once; a first one waits its delay.
        if (monitor->didConnectOnce()) {
            monitor->connectImmediately();
        } else {
            monitor->connect();
        }
    }
}

void OrvMessagingSdk::enterBackground() {
    // The application may be ended in the background without a word: nothing saved waits.
    savePendingWrites();
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    if (manager->config()->validityStatus() != ORVConfigValidityStatusValid) {
        // Counterpart of restore() in returnFromBackground(): without a valid configuration the
        // fetch is the one thing running, so stopping it is enough.
        manager->configFetchScheduler()->destroy();
        return;
    }
    // One last profile upload, and no more until the application is back.
    if (const auto users = manager->userSynchronizer()) {
        // Switched off before the upload is started, so that the upload does not plan a successor
        // when it finishes.
        users->setRescheduleAutomatically(false);
        users->scheduleImmediately();
    }
    if (const auto monitor = manager->conversationMonitor()) {
        monitor->disconnect();
    }
}

// MARK: Conversation operations

void OrvMessagingSdk::startConversationWithCompletionHandler(ORVErrorUserInfoCompletion completionHandler) {
    startConversationWithIntent(QStringLiteral("conversation:start"), std::move(completionHandler));
}

void OrvMessagingSdk::postback(const std::shared_ptr<ORVMessageAction>& action,
                               const std::shared_ptr<ORVConversation>& conversation,
                               ORVErrorCompletion completion) {
    // ErrorCompletion has no place for user information, so this adapter folds it into the error.
    // It also absorbs a null completion, so the refusals below need no test of their own.
    const ORVErrorUserInfoCompletion refuse = [completion](const std::optional<ORVError>& error,
                                                           const QVariantMap& info) {
        if (completion) {
            completion(error ? ORVError(error->domain, error->code, info) : error);
        }
    };
    const auto manager = dependencyManager();
    if (!manager || manager->config()->validityStatus() != ORVConfigValidityStatusValid) {
        // Answered, not dropped: the caller's action would otherwise wait for ever.
        failWithError(
            QStringLiteral("Postback called before initialization process has completed. Wait for "
                           "ORVInitializationDidCompleteNotification before calling postback. Ignoring!"),
            refuse);
        return;
    }
    if (!action || action->actionId().isEmpty()) {
        failWithError(QStringLiteral("Postback called without an action. Ignoring!"), refuse);
        return;
    }
    // A missing conversation goes in as a null identifier. The path is checked for null further
    // down, together with the user, before any request is made.
    const QString path = orv::model::restPath(
        QStringLiteral("/v2/apps/%1/conversations/%2/postback"),
        {manager->config()->appId(), conversation ? conversation->conversationId() : QString()});
    const auto synchronizer = manager->synchronizer();
    const auto user = manager->user();
    if (path.isNull() || !synchronizer || !user || user->userId().isEmpty()) {
        failWithError(
            QStringLiteral(
                "Postback called for a conversation or user the service does not know yet. Ignoring!"),
            LogLevel::Error, refuse);
        return;
    }
    const QJsonObject body{
        {QStringLiteral("author"), ORVAuthorInfo::authorFieldForUser(user)},
        {QStringLiteral("postback"), QJsonObject{{QStringLiteral("actionId"), action->actionId()}}}};
    // Set after the last refusal, so an action whose postback is refused never shows as
    // processing.
    action->setUiState(ORVMessageActionUIStateProcessing);
    // The callback owns a reference to the action, which therefore lives until the answer arrives
    // even if the caller lets go of it.
    synchronizer->apiClient()->requestWithMethod(
        QStringLiteral("POST"), path, body,
        [action, completion](const ORVApiTask&, const std::optional<ORVError>& error, const QJsonValue&) {
            // Cleared on success and failure alike, and before the completion, so the caller
            // already sees the action at rest.
            action->setUiState(QString());
            if (completion) {
                completion(error);
            }
        });
}

bool OrvMessagingSdk::shouldSuppressInAppNotifs() {
    return state().suppressInAppNotifs.load();
}

void OrvMessagingSdk::setSuppressInAppNotifs(bool suppress) {
    state().suppressInAppNotifs.store(suppress);
}

// MARK: Push

std::shared_ptr<ORVAppDelegate> OrvMessagingSdk::orvAppDelegate() {
    std::lock_guard lock(state().mutex);
    return state().appDelegate;
}

// After the swap the old handler sits in the parameter, which is destroyed after the lock is
// released. Passing an empty function brings back the library's own way of opening a conversation.
void OrvMessagingSdk::setShowConversationHandler(std::function<void(const QString&)> handler) {
    std::lock_guard lock(state().mutex);
    std::swap(state().showConversationHandler, handler);
}

// Stores the token first and uploads it only when the service already knows the user. An empty
// token is ignored and does not erase the stored one.
void OrvMessagingSdk::setPushToken(const QByteArray& deviceToken) {
    if (deviceToken.isEmpty()) {
        return;
    }
    // Two hex digits per byte, in lower case: the bytes 01 AB become "01ab". The comparison with
    // the stored token works on this form.
    const QString token = QString::fromLatin1(deviceToken.toHex());
    const QString stored = ORVGetPushNotificationDeviceToken();
    const auto manager = dependencyManager();
    const QString integrationId = manager ? manager->config()->integrationId() : QString();
    if (!integrationId.isEmpty()) {
        // A repeat is skipped only when token and integration both match. The same token under
        // integration "b" after "a" is stored and uploaded again, because the new integration has
        // not received it.
        if (token == stored && integrationId == ORVGetMostRecentIntegrationID()) {
            return;
        }
        ORVSetPushNotificationDeviceToken(token);
        ORVSetMostRecentIntegrationID(integrationId);
    } else {
        // Without an integration id the token alone decides, and the stored integration id is left
        // as it was.
        if (token == stored) {
            return;
        }
        ORVSetPushNotificationDeviceToken(token);
    }
    const auto users = manager ? manager->userSynchronizer() : nullptr;
    const auto user = users ? users->user() : nullptr;
    if (user && !user->userId().isEmpty()) {
        uploadPushToken(token);
    }
    // Otherwise the token reaches the service in the client record of the login or user creation.
}

// Is reached both for a fresh token and for one that waited, so it repeats the user test. A return
// at the first check leaves the waiting flag as it is, and a token that waits keeps waiting.
void OrvMessagingSdk::uploadPushToken(const QString& token) {
    const auto manager = dependencyManager();
    const auto synchronizer = manager ? manager->synchronizer() : nullptr;
    const auto users = manager ? manager->userSynchronizer() : nullptr;
    const auto user = users ? users->user() : nullptr;
    if (!synchronizer || !user || user->userId().isEmpty() || token.isEmpty()) {
        return;
    }
    const QString clientId = ORVGetUniqueDeviceIdentifier();
    if (clientId.isEmpty()) {
        // No client to name yet (protected data unavailable): sent once there is one.
        state().pushTokenUploadWaiting.store(true);
        orv::platform::log(LogLevel::Info,
                           QStringLiteral("Push token %1 waits for the device identifier").arg(ORVMaskedPushToken(token)));
        return;
    }
    // Cleared when the upload starts, not when it succeeds; a failure is handled by forgetting the
    // token in the callback instead.
    state().pushTokenUploadWaiting.store(false);
    auto record = std::make_shared<ORVRemotePushToken>();
    record->appId = manager->config()->appId();
    record->integrationId = manager->config()->integrationId();
    record->userId = user->userId();
    record->clientId = clientId;
    record->pushToken = token;
    // Held weakly, so an upload still under way does not keep the scheduler of a destroyed graph
    // alive; the log entry is then skipped.
    const std::weak_ptr<ORVConfigFetchScheduler> scheduler = manager->configFetchScheduler();
    synchronizer->synchronize(record, [scheduler](const std::shared_ptr<ORVRemoteResponse>& response) {
        // A missing response counts as a failure, the same as one that carries an error.
        // setPushToken() compares with the stored token, so clearing it makes the same token look
        // new.
        if (!response || response->error()) {
            // Forgotten, so that the next registration uploads it again.
            ORVSetPushNotificationDeviceToken(QString());
        }
        if (const auto current = scheduler.lock()) {
            current->logPushTokenIfExists();
        }
    });
}

// Tried on each activation and at the end of each set-up, so it has to be cheap and harmless when
// nothing waits.
void OrvMessagingSdk::uploadWaitingPushToken() {
    if (!state().pushTokenUploadWaiting.load() || ORVGetUniqueDeviceIdentifier().isEmpty()) {
        return;
    }
    // Read from storage rather than remembered from the failed attempt, so if a newer token has
    // arrived meanwhile, that one is sent.
    const QString token = ORVGetPushNotificationDeviceToken();
    if (token.isEmpty()) {
        // The token was forgotten while it waited, so there is nothing left to send and later
        // activations need not look again.
        state().pushTokenUploadWaiting.store(false);
        return;
    }
    uploadPushToken(token);
}

// Before the first set-up there is no app delegate, and the notification is dropped without a log
// line.
void OrvMessagingSdk::handlePushNotification(const QVariantMap& userInfo) {
    if (const auto appDelegate = orvAppDelegate()) {
        appDelegate->handleNotification(userInfo);
    }
}

void OrvMessagingSdk::handleUserNotificationActionWithIdentifier(const QString& identifier,
                                                                 const QVariantMap& notification,
                                                                 const QVariantMap& responseInfo,
                                                                 std::function<void()> completionHandler) {
    if (const auto appDelegate = orvAppDelegate()) {
        // The completion handler moves to the app delegate here, so ending the action becomes its
        // job. The two branches exclude each other, and the handler is not called twice from here.
        appDelegate->handleUserNotificationActionWithIdentifier(identifier, notification, responseInfo,
                                                                std::move(completionHandler));
    } else if (completionHandler) {
        // Nobody else will end the action.
        completionHandler();
    }
}

void OrvMessagingSdk::handleUserNotificationActionWithIdentifier(const QString& identifier,
                                                                 const QVariantMap& responseInfo,
                                                                 std::function<void()> completionHandler) {
    // For hosts that have no notification payload at hand: an empty map stands in for it.
    handleUserNotificationActionWithIdentifier(identifier, QVariantMap(), responseInfo, std::move(completionHandler));
}

// Builds one category with one text reply action and registers nothing itself; the caller receives
// the list. The titles are localised at the time of the call.
QList<orv::platform::UserNotificationCategory> OrvMessagingSdk::userNotificationCategories() {
    orv::platform::UserNotificationAction reply;
    reply.identifier = ORVUserNotificationReplyActionIdentifier;
    reply.title = ORVLocalization::localizedStringForKey(QStringLiteral("Reply"));
    reply.options = orv::platform::UserNotificationActionOptionAuthenticationRequired;
    reply.textInput = true;
    reply.textInputButtonTitle = ORVLocalization::localizedStringForKey(QStringLiteral("Send"));
    reply.textInputPlaceholder = ORVLocalization::localizedStringForKey(QStringLiteral("Type a message..."));
    orv::platform::UserNotificationCategory category;
    category.identifier = ORVUserNotificationReplyCategoryIdentifier;
    category.actions = {reply};
    return {category};
}

// Null until the first set-up has made the delegate, so a host that asks earlier has to ask again.
std::shared_ptr<orv::platform::UserNotificationCenterDelegate> OrvMessagingSdk::userNotificationCenterDelegate() {
    return orvAppDelegate();
}

// Picks the conversation from the payload. With "c1" current, a payload that names "c1" or nothing
// opens "c1"; one that names "c2" opens "c2" if it can be read on this device, and otherwise opens
// nothing rather than the wrong conversation.
void OrvMessagingSdk::showConversationWithAction(ORVConversationAction action, const QVariantMap& info) {
    const auto manager = dependencyManager();
    if (!manager) {
        return;
    }
    const auto current = manager->conversation();
    const QString conversationId = ORVPushNotificationFilter::conversationId(info);
    if (!conversationId.isEmpty() && (!current || conversationId != current->conversationId())) {
        // Only a conversation this device knows opens; one it cannot find is not shown.
        if (const auto other = manager->readConversation(conversationId)) {
            showConversation(other, action, info);
        }
        return;
    }
    if (current) {
        showConversation(current, action, info);
    }
}

// The common end of the push and action routes: it settles the launch flag, lets the
// conversation's delegate object, then opens.
void OrvMessagingSdk::showConversation(const std::shared_ptr<ORVConversation>& conversation,
                                       ORVConversationAction action, const QVariantMap& info) {
    if (action == ORVConversationActionPushNotification) {
        // Cleared before the delegate is asked, so a push the delegate turns down is not offered
        // again on the next activation.
        state().launchedFromPushNotification.store(false);
    }
    if (!conversation) {
        return;
    }
    const auto open = [conversation] {
        std::function<void(const QString&)> handler;
        {
            std::lock_guard lock(state().mutex);
            // Looked up when the conversation opens, and copied so that the host's handler runs
            // with the mutex free and may call the facade.
            handler = state().showConversationHandler;
        }
        if (handler) {
            handler(conversation->conversationId());
        } else {
            OrvMessagingSdk::showConversation(conversation->conversationId());
        }
    };
    const auto delegate = conversation->delegate();
    if (!delegate) {
        open();
        return;
    }
    // The block captures locals by reference, including the opener and the delegate, so it has to
    // finish before this call returns.
    ORVEnsureMainThread([&] {
        const std::optional<bool> answer = delegate->shouldShowForAction(conversation, action, info);
        // No answer counts as consent: an empty optional or true opens the conversation, and only
        // an explicit false stops it.
        if (answer.value_or(true)) {
            open();
        }
    });
}

// MARK: Conversations

std::shared_ptr<ORVConversation> OrvMessagingSdk::conversation() {
    const auto manager = dependencyManager();
    return manager ? manager->conversation() : nullptr;
}

// Answers from storage when the stored messages are in step, and otherwise asks the controller to
// fetch. Refusals are answered on the calling thread, while a stored conversation is answered
// through the main queue.
void OrvMessagingSdk::conversationById(const QString& conversationId,
                                       ORVConversationByIdCompletion completionHandler) {
    // Captures the completion by reference, so it may be used only before the completion is moved
    // into the queue or the controller below.
    const auto refuse = [&completionHandler](const QString& message) {
        const ORVError refused = refusalWithInfo(message);
        if (completionHandler) {
            completionHandler(refused, nullptr);
        }
    };
    const auto manager = dependencyManager();
    const auto storage = manager ? manager->conversationStorageManager() : nullptr;
    const auto controller = manager ? manager->conversationController() : nullptr;
    // Every refusal is answered: a host waiting for the conversation would otherwise wait for ever.
    if (!storage || !controller) {
        refuse(QStringLiteral("Get Conversation by ID called before settings have been initialized. Ignoring!"));
        return;
    }
    if (conversationId.isEmpty()) {
        refuse(QStringLiteral("Get Conversation by ID called with null or empty conversation ID. Ignoring!"));
        return;
    }
    // The identifier names a stored file and a REST path.
    if (!orv::model::isUsableIdentifier(conversationId)) {
        refuse(QStringLiteral("Get Conversation by ID called with an unusable conversation ID. Ignoring!"));
        return;
    }
    // Stored messages that are out of step go straight to the fetch, so a stale copy is not handed
    // to the host.
    if (storage->messagesAreInSyncInStorageForConversationId(conversationId)) {
        // A conversation stored nowhere reads as in step too; it is fetched instead of answered
        // as a success without a conversation.
        if (auto stored = manager->readConversation(conversationId)) {
            orv::platform::MainQueue::ensureAsync(
                [completionHandler = std::move(completionHandler), stored = std::move(stored)] {
                    if (completionHandler) {
                        completionHandler(std::nullopt, stored);
                    }
                });
            return;
        }
    }
    controller->getConversationById(conversationId, std::move(completionHandler));
}

// A conversation that is already current is answered as a success with empty user information and
// without a request; any other goes to the user synchroniser. Both of these answers arrive on the
// main thread.
void OrvMessagingSdk::loadConversation(const QString& conversationId,
                                       ORVErrorUserInfoCompletion completionHandler) {
    const auto users = userSynchronizer();
    if (!users) {
        failWithError(QStringLiteral("Load conversation called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    const auto current = conversation();
    // An absent identifier never names the current conversation.
    if (current && !conversationId.isEmpty() && current->conversationId() == conversationId) {
        onMainThread(std::move(completionHandler))(std::nullopt, {});
        return;
    }
    // The synchroniser refuses an identifier that cannot name a path, and a user the service
    // does not know yet.
    users->loadConversation(conversationId, onMainThread(std::move(completionHandler)));
}

void OrvMessagingSdk::getConversations(ORVConversationsCompletion completion) {
    const auto users = userSynchronizer();
    if (!users) {
        const ORVError refused =
            refusalWithInfo(QStringLiteral("Get conversations called before settings have been initialized. Ignoring!"));
        if (completion) {
            completion(refused, {});
        }
        return;
    }
    // The wrapper lets the synchroniser call its completion without a test, even when the host
    // passed none.
    users->loadConversations([completion = std::move(completion)](
                                 const std::optional<ORVError>& error,
                                 const QList<std::shared_ptr<ORVConversation>>& conversations) {
        if (completion) {
            completion(error, conversations);
        }
    });
}

void OrvMessagingSdk::getMoreConversations(ORVErrorCompletion completion) {
    const auto manager = dependencyManager();
    const auto controller = manager ? manager->conversationController() : nullptr;
    if (!controller) {
        // Made outside the completion test, so the refusal is logged even when nobody listens for
        // it.
        const ORVError refused = refusalWithInfo(
            QStringLiteral("Get more conversations called before settings have been initialized. Ignoring!"));
        if (completion) {
            completion(refused);
        }
        return;
    }
    controller->getMoreConversations(std::move(completion));
}

// False before the set-up, which looks the same as having reached the end of the list.
bool OrvMessagingSdk::hasMoreConversations() {
    const auto manager = dependencyManager();
    const auto controller = manager ? manager->conversationController() : nullptr;
    return controller && controller->hasMoreConversations();
}

// An empty list passes, as all_of() is true for no elements. A null message fails, so callers may
// rely on each message being present.
bool OrvMessagingSdk::messagesAreTextOnly(const QList<std::shared_ptr<ORVMessage>>& messages) {
    return std::all_of(messages.begin(), messages.end(), [](const std::shared_ptr<ORVMessage>& message) {
        return message && message->type() == ORVMessageTypeText;
    });
}

void OrvMessagingSdk::createConversation(const QString& name, const QString& description, const QString& iconUrl,
                                         const QString& avatarUrl, const std::optional<QJsonObject>& metadata,
                                         const std::optional<QList<std::shared_ptr<ORVMessage>>>& messages,
                                         ORVErrorUserInfoCompletion completionHandler) {
    // Checked before the set-up, so unsuitable messages get their own error even when the library
    // is not initialised. An absent list skips the check and is passed on as absent.
    if (messages && !messagesAreTextOnly(*messages)) {
        onMainThread(std::move(completionHandler))(createConversationMultipartMessageError(), {});
        return;
    }
    const auto users = userSynchronizer();
    if (!users) {
        failWithError(QStringLiteral("Create conversation called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    users->createConversationOrUserWithName(name, description, iconUrl, avatarUrl, metadata, messages,
                                            QStringLiteral("conversation:start"), std::move(completionHandler));
}

void OrvMessagingSdk::updateConversationById(const QString& conversationId, const QString& name,
                                             const QString& description, const QString& iconUrl,
                                             const std::optional<QJsonObject>& metadata,
                                             ORVErrorUserInfoCompletion completionHandler) {
    // Null means "leave as it is", and an empty string is a value: a name of "" is passed on as a
    // change, while four absent fields are answered as a success without a request, even before
    // initialisation.
    if (name.isNull() && description.isNull() && iconUrl.isNull() && !metadata) {
        onMainThread(std::move(completionHandler))(std::nullopt, {});
        return;
    }
    const auto users = userSynchronizer();
    if (!users) {
        failWithError(QStringLiteral("Update conversation called before settings have been initialized. Ignoring!"),
                      completionHandler);
        return;
    }
    // The synchroniser refuses an identifier that cannot name a path.
    users->updateConversationById(conversationId, name, description, iconUrl, metadata,
                                  std::move(completionHandler));
}

// MARK: Host delegates

std::shared_ptr<ORVConversationDelegate> OrvMessagingSdk::conversationDelegate() {
    // lock() turns the weak reference into an owning one, so the delegate cannot disappear while
    // the caller uses it. The result is null once the host has released it.
    std::lock_guard lock(state().mutex);
    return state().conversationDelegate.lock();
}

void OrvMessagingSdk::setConversationDelegate(const std::weak_ptr<ORVConversationDelegate>& delegate) {
    {
        std::lock_guard lock(state().mutex);
        state().conversationDelegate = delegate;
    }
    // Outside the block above, because managerSettings() and conversation() both take the mutex. A
    // delegate given before initialisation is simply stored.
    const auto current = managerSettings() ? conversation() : nullptr;
    if (current) {
        // The conversation that is already current changes its delegate at once and does not wait
        // for another set-up.
        current->setDelegate(delegate);
    }
}

void OrvMessagingSdk::updateConversationDelegate(const std::weak_ptr<ORVConversationDelegate>& delegate) {
    setConversationDelegate(delegate);
}

std::shared_ptr<ORVConversationListDelegate> OrvMessagingSdk::conversationListDelegate() {
    std::lock_guard lock(state().mutex);
    return state().conversationListDelegate.lock();
}

void OrvMessagingSdk::setConversationListDelegate(const std::weak_ptr<ORVConversationListDelegate>& delegate) {
    // The list screens the facade makes take it when they are made; the last one at once.
    {
        std::lock_guard lock(state().mutex);
        state().conversationListDelegate = delegate;
    }
    // Called with the mutex free, so whoever reacts can read the new delegate through
    // conversationListDelegate().
    orv::facade::conversationListDelegateDidChange();
}
