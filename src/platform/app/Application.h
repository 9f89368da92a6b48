#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace orv::platform {

class NotificationCenter;

//! Notifications that Application posts to the default notification centre (sender: the
//! Application). The launch notification carries the launch options as its user information.
inline const QString ApplicationDidFinishLaunchingNotification =
    QStringLiteral("ApplicationDidFinishLaunchingNotification");
inline const QString ApplicationDidEnterBackgroundNotification =
    QStringLiteral("ApplicationDidEnterBackgroundNotification");
//! Posted by didBecomeActive() before ApplicationDidBecomeActiveNotification when the application
//! comes back from the background.
inline const QString ApplicationWillEnterForegroundNotification =
    QStringLiteral("ApplicationWillEnterForegroundNotification");
inline const QString ApplicationDidBecomeActiveNotification =
    QStringLiteral("ApplicationDidBecomeActiveNotification");
inline const QString ApplicationWillResignActiveNotification =
    QStringLiteral("ApplicationWillResignActiveNotification");
//! Posted when the host (or a memory-pressure hook) reports that memory runs low; caches let go.
inline const QString ApplicationDidReceiveMemoryWarningNotification =
    QStringLiteral("ApplicationDidReceiveMemoryWarningNotification");

//! Launch-option key under which a launch from a push notification carries its payload
//! (a QVariantMap).
inline const QString ApplicationLaunchOptionsRemoteNotificationKey =
    QStringLiteral("ApplicationLaunchOptionsRemoteNotificationKey");

enum ApplicationState { ApplicationStateActive = 0, ApplicationStateInactive = 1, ApplicationStateBackground = 2 };

//! The host application as the library sees it: its state, whether protected data is available,
//! and the launch, enter-background and become-active events. The host (or the Qt application's
//! state changes, once launched) reports the events; each one updates the state and is posted
//! synchronously on the calling thread.
class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application& shared();
    static std::shared_ptr<Application> sharedPtr();

    ApplicationState applicationState() const { return state_.load(); }
    void setApplicationState(ApplicationState state) { state_.store(state); }

    //! Whether keychain and user-defaults data may be read and written. On by default; tests
    //! can turn it off.
    bool isProtectedDataAvailable() const { return protectedDataAvailable_.load(); }
    void setProtectedDataAvailable(bool available) { protectedDataAvailable_.store(available); }

    //! The application's icon badge number: a stored value (0 at start). A host that shows it in
    //! its launcher sets a hook, called with each new number on the thread that sets it.
    qint64 applicationIconBadgeNumber() const { return badgeNumber_.load(); }
    void setApplicationIconBadgeNumber(qint64 number);
    void setApplicationIconBadgeHook(std::function<void(qint64 number)> hook);

    //! The launch options given to didFinishLaunching (empty before).
    QVariantMap launchOptions() const;

    //! Reports the launch (state inactive) and posts ApplicationDidFinishLaunchingNotification
    //! with the options. From then on the Qt application's state changes are reported as
    //! become-active and enter-background events (main thread).
    void didFinishLaunching(const QVariantMap& launchOptions = {});
    //! From now on the Qt application's state changes are reported as become-active and
    //! enter-background events (once per process; nothing without a QGuiApplication). Answers
    //! whether the application counts as active now: a QGuiApplication in its active state, or
    //! an application without states of its own (a plain QCoreApplication).
    bool followApplicationState();
    //! From the background ApplicationWillEnterForegroundNotification first; then state active and
    //! ApplicationDidBecomeActiveNotification.
    void didBecomeActive();
    //! State inactive, then ApplicationWillResignActiveNotification.
    void willResignActive();
    //! State background, then ApplicationDidEnterBackgroundNotification.
    void didEnterBackground();
    //! Posts ApplicationDidReceiveMemoryWarningNotification; the state does not change.
    void didReceiveMemoryWarning();

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<ApplicationState> state_{ApplicationStateInactive};
    std::atomic<bool> protectedDataAvailable_{true};
    std::atomic<qint64> badgeNumber_{0};
};

} // namespace orv::platform
