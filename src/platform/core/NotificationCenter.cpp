/*
 * Turns name and sender matching into a filter around each handler, so the observer list calls
 * every registered wrapper and the wrapper decides.
 */
#include "platform/core/NotificationCenter.h"

namespace orv::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter; // outlives static observers
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Handler handler) {
    return observers_.add([name, sender, handler = std::move(handler)](const void* posted) {
        // The list carries an untyped pointer; post hands it a Notification, which keeps this cast
        // valid.
        const auto& notification = *static_cast<const Notification*>(posted);
        // Only a null name is a wildcard: an empty, non-null name matches just notifications whose
        // own name is empty or null.
        if ((name.isNull() || name == notification.name) && (!sender || sender == notification.sender)) {
            handler(notification);
        }
    });
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo) {
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    observers_.notify(&notification);
}

} // namespace orv::platform
