/*
 * Forwards remote-push events to two weakly held delegates and brings together the application's
 * wish to register and the connector's way of doing it, whichever comes first. One mutex guards
 * the delegates, the handler and the registration flags; delegates and handler are called after it
 * is released, so they may call back into the registry. Plain events go to both delegates, while
 * an action stops at the first one that takes it.
 */
#include "platform/app/PushRegistry.h"

#include <mutex>

namespace orv::platform {

struct PushRegistry::Private {
    mutable std::mutex mutex;
    std::weak_ptr<PushRegistryDelegate> delegate;
    std::weak_ptr<PushRegistryDelegate> libraryDelegate;
    std::function<void()> registrationHandler;
    // Set by the first request and never cleared, so a handler installed later still learns of it.
    bool registrationRequested = false;
    // Whether the current handler has been run for the request; it says nothing about the outcome
    // of the registration.
    bool registered = false;

    // The library's first, then the host's.
    std::pair<std::shared_ptr<PushRegistryDelegate>, std::shared_ptr<PushRegistryDelegate>> both() const {
        std::lock_guard lock(mutex);
        return {libraryDelegate.lock(), delegate.lock()};
    }
    // Holds strong references during the calls, so neither delegate can disappear halfway. An
    // object set as both delegates receives the event twice.
    template <typename Call>
    void deliver(Call&& call) const {
        const auto [library, host] = both();
        for (const auto& delegate : {library, host}) {
            if (delegate) {
                call(*delegate);
            }
        }
    }
};

PushRegistry& PushRegistry::shared() {
    static PushRegistry instance;
    return instance;
}

PushRegistry::PushRegistry() : d(std::make_unique<Private>()) {}
PushRegistry::~PushRegistry() = default;

std::shared_ptr<PushRegistryDelegate> PushRegistry::delegate() const {
    std::lock_guard lock(d->mutex);
    return d->delegate.lock();
}

void PushRegistry::setDelegate(const std::shared_ptr<PushRegistryDelegate>& delegate) {
    std::lock_guard lock(d->mutex);
    d->delegate = delegate;
}

std::shared_ptr<PushRegistryDelegate> PushRegistry::libraryDelegate() const {
    std::lock_guard lock(d->mutex);
    return d->libraryDelegate.lock();
}

void PushRegistry::setLibraryDelegate(const std::shared_ptr<PushRegistryDelegate>& delegate) {
    std::lock_guard lock(d->mutex);
    d->libraryDelegate = delegate;
}

void PushRegistry::registerForRemoteNotifications() {
    std::function<void()> handler;
    {
        std::lock_guard lock(d->mutex);
        d->registrationRequested = true;
        if (d->registered || !d->registrationHandler) {
            return;
        }
        // Set before the lock is released, so a concurrent second call returns early and the
        // handler runs once.
        d->registered = true;
        handler = d->registrationHandler;
    }
    handler();
}

// Tells whether registration was asked for: it is true even before a handler exists or a token
// arrives.
bool PushRegistry::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(d->mutex);
    return d->registrationRequested;
}

// A new handler starts afresh: if registration was already requested it runs now, even when an
// earlier handler has run. An empty one runs nothing and leaves the request pending for the next
// handler.
void PushRegistry::setRegistrationHandler(std::function<void()> handler) {
    bool runNow = false;
    {
        std::lock_guard lock(d->mutex);
        d->registrationHandler = handler;
        d->registered = false;
        runNow = d->registrationRequested && handler;
        d->registered = runNow;
    }
    if (runNow) {
        handler();
    }
}

void PushRegistry::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken) {
    d->deliver([&](PushRegistryDelegate& delegate) {
        delegate.didRegisterForRemoteNotificationsWithDeviceToken(deviceToken);
    });
}

void PushRegistry::didFailToRegisterForRemoteNotificationsWithError(const ORVError& error) {
    d->deliver([&](PushRegistryDelegate& delegate) { delegate.didFailToRegisterForRemoteNotificationsWithError(error); });
}

void PushRegistry::didReceiveRemoteNotification(const QVariantMap& payload) {
    didReceiveRemoteNotification(payload, Application::shared().applicationState());
}

void PushRegistry::didReceiveRemoteNotification(const QVariantMap& payload, ApplicationState state) {
    d->deliver([&](PushRegistryDelegate& delegate) { delegate.didReceiveRemoteNotification(payload, state); });
}

void PushRegistry::handleActionWithIdentifier(const QString& identifier, const QVariantMap& payload,
                                              const QVariantMap& responseInfo,
                                              PushRegistryDelegate::CompletionHandler completionHandler) {
    // One owner per action: whoever takes it calls the completion; nobody else sees it.
    const auto [library, host] = d->both();
    // The host's delegate is asked only when the library's is absent or returns false.
    for (const auto& delegate : {library, host}) {
        if (delegate && delegate->handleActionWithIdentifier(identifier, payload, responseInfo, completionHandler)) {
            return;
        }
    }
    if (completionHandler) {
        completionHandler();
    }
}

} // namespace orv::platform
