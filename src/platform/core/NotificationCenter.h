#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace orv::platform {

struct Notification {
    QString name;
    const void* sender = nullptr; //!< identity only; never dereferenced
    QVariantMap userInfo;
};

class NotificationCenter;

//! Keeps an observation alive; destroying or resetting it removes the observer. Removal is safe
//! during delivery (from the observer itself or another one): a removed observer is not called
//! again once remove returns on the delivering thread.
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();
    bool isActive() const { return static_cast<bool>(entry_); }

private:
    friend class NotificationCenter;
    struct Entry;
    std::shared_ptr<Entry> entry_;
};

//! Name-based notifications with user information. Posting delivers synchronously on the posting
//! thread, to the observers registered at that moment, in the order they were added.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();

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
    friend class ObserverToken;
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace orv::platform
