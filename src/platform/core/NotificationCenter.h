#pragma once

#include "platform/core/Observable.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace orv::platform {

struct Notification {
    QString name;
    const void* sender = nullptr; //!< identity only; never dereferenced
    QVariantMap userInfo;
};

//! Keeps a notification observer alive, as an ObservationToken does an observer of a value.
using ObserverToken = ObservationToken;

//! Name-based notifications with user information. Posting delivers synchronously on the posting
//! thread, to the observers registered at that moment, in the order they were added.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    //! Observes notifications named `name` (any name when null) posted by `sender` (any sender
    //! when nullptr).
    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* sender, Handler handler);
    [[nodiscard]] ObserverToken addObserver(const QString& name, Handler handler) {
        return addObserver(name, nullptr, std::move(handler));
    }

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    ObserverList observers_;
};

} // namespace orv::platform
