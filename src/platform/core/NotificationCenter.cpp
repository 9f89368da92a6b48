#include "platform/core/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace orv::platform {

struct ObserverToken::Entry {
    QString name;
    const void* sender = nullptr;
    NotificationCenter::Handler handler;
    std::atomic<bool> alive{true};
    std::weak_ptr<NotificationCenter::Private> center;
};

struct NotificationCenter::Private {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

    void remove(const ObserverToken::Entry* entry) {
        std::lock_guard lock(mutex);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [entry](const auto& e) { return e.get() == entry; }),
                      entries.end());
    }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObserverToken::reset() {
    if (!entry_) {
        return;
    }
    entry_->alive.store(false);
    if (auto center = entry_->center.lock()) {
        center->remove(entry_.get());
    }
    entry_.reset();
}

NotificationCenter::NotificationCenter() : d(std::make_shared<Private>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter; // outlives static observers
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Handler handler) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->handler = std::move(handler);
    entry->center = d;
    {
        std::lock_guard lock(d->mutex);
        d->entries.push_back(entry);
    }
    ObserverToken token;
    token.entry_ = std::move(entry);
    return token;
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo) {
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> snapshot;
    {
        std::lock_guard lock(d->mutex);
        snapshot.reserve(d->entries.size());
        for (const auto& entry : d->entries) {
            if ((entry->name.isNull() || entry->name == notification.name) &&
                (!entry->sender || entry->sender == notification.sender)) {
                snapshot.push_back(entry);
            }
        }
    }
    // Delivered outside the lock, so observers may post, add or remove observers.
    for (const auto& entry : snapshot) {
        if (entry->alive.load()) {
            entry->handler(notification);
        }
    }
}

} // namespace orv::platform
