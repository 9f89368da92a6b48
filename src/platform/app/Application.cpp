/*
 * Turns application events, reported by the host or by Qt's state signal, into a stored state and
 * notifications posted synchronously to the default centre. The launch is meant to come first: it
 * stores the options, connects to Qt's signal and then posts, after which Qt's changes run through
 * the same methods a host can call directly. The state and badge number are atomics, while the
 * launch options and badge hook share one mutex, which is released before any hook or observer
 * runs.
 */
#include "platform/app/Application.h"

#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include <QGuiApplication>
#include <QObject>

#include <mutex>

namespace orv::platform {

struct Application::Private {
    mutable std::mutex mutex;
    QVariantMap launchOptions;
    std::function<void(qint64)> badgeHook;
    // Lives on the main thread; the context of the Qt state connection.
    std::unique_ptr<QObject> qtStateContext;
};

Application::Application() : d(std::make_unique<Private>()) {}

Application::~Application() {
    // Off the main thread, ownership is released so that the context is not deleted on the wrong
    // thread. Disconnecting comes first because the slot captures this object, while deleteLater
    // waits for the main event loop. In the other cases the unique_ptr deletes the context here.
    if (d->qtStateContext && QCoreApplication::instance() && !MainQueue::isMainThread()) {
        // The context belongs to the main thread; it goes there (no slot runs after this).
        QObject* context = d->qtStateContext.release();
        QObject::disconnect(QCoreApplication::instance(), nullptr, context, nullptr);
        context->deleteLater();
    }
}

std::shared_ptr<Application> Application::sharedPtr() {
    static std::shared_ptr<Application> shared = std::make_shared<Application>();
    return shared;
}

Application& Application::shared() {
    return *sharedPtr();
}

QVariantMap Application::launchOptions() const {
    std::lock_guard lock(d->mutex);
    return d->launchOptions;
}

void Application::setApplicationIconBadgeNumber(qint64 number) {
    // The exchange yields the previous number, so setting 3 twice calls the hook once, and a first
    // call with 0 does nothing because the count starts at 0.
    if (badgeNumber_.exchange(number) == number) {
        return;
    }
    std::function<void(qint64)> hook;
    {
        std::lock_guard lock(d->mutex);
        // The hook is copied so that it runs without the lock and may itself call back into this
        // object.
        hook = d->badgeHook;
    }
    if (hook) {
        hook(number);
    }
}

void Application::setApplicationIconBadgeHook(std::function<void(qint64 number)> hook) {
    std::lock_guard lock(d->mutex);
    d->badgeHook = std::move(hook);
}

void Application::didFinishLaunching(const QVariantMap& launchOptions) {
    {
        std::lock_guard lock(d->mutex);
        d->launchOptions = launchOptions;
    }
    // Inactive is set before following, since following may raise the state to active; launch
    // observers then already see the active state.
    setApplicationState(ApplicationStateInactive);
    followApplicationState();
    NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification, this, launchOptions);
}

bool Application::followApplicationState() {
    bool active = false;
    MainQueue::sync([this, &active] {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // This is worked out before the early return, so a repeated call still answers correctly.
        // Without a QGuiApplication there is no state to ask, and the answer is true.
        active = !app || app->applicationState() == Qt::ApplicationActive;
        // An existing context means the signal is already connected; a second connection would
        // post every event twice.
        if (!app || d->qtStateContext) {
            return;
        }
        d->qtStateContext = std::make_unique<QObject>();
        QObject::connect(app, &QGuiApplication::applicationStateChanged, d->qtStateContext.get(),
                         [this](Qt::ApplicationState state) {
                             switch (state) {
                             case Qt::ApplicationActive:
                                 didBecomeActive();
                                 break;
                             case Qt::ApplicationInactive:
                                 willResignActive();
                                 break;
                             case Qt::ApplicationHidden:
                             case Qt::ApplicationSuspended:
                                 didEnterBackground();
                                 break;
                             }
                         });
    });
    // Only the state is updated here; no become-active notification is posted.
    if (active) {
        setApplicationState(ApplicationStateActive);
    }
    return active;
}

void Application::didBecomeActive() {
    // Tested before the state changes, so observers of the foreground notification still read the
    // background state.
    if (applicationState() == ApplicationStateBackground) {
        NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification, this);
    }
    setApplicationState(ApplicationStateActive);
    NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification, this);
}

void Application::willResignActive() {
    setApplicationState(ApplicationStateInactive);
    NotificationCenter::defaultCenter().post(ApplicationWillResignActiveNotification, this);
}

void Application::didEnterBackground() {
    setApplicationState(ApplicationStateBackground);
    NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification, this);
}

void Application::didReceiveMemoryWarning() {
    NotificationCenter::defaultCenter().post(ApplicationDidReceiveMemoryWarningNotification, this);
}

} // namespace orv::platform
