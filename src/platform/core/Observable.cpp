/*
 * Shares each observer entry between the list, which delivers to it, and the token, whose reset
 * withdraws it. The mutex guards only the vector of entries, while an atomic flag in each entry
 * tells deliveries already under way to skip it.
 */
#include "platform/core/Observable.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace orv::platform {

struct ObservationToken::Entry {
    ObserverList::Handler handler;
    std::atomic<bool> active{true};
    // Weak, so a token that outlives its list finds no owner in reset and skips the removal.
    std::weak_ptr<ObserverList::State> owner;
};

struct ObserverList::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<ObservationToken::Entry>> entries;

    void remove(const ObservationToken::Entry* entry) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [entry](const auto& e) { return e.get() == entry; });
    }
};

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ObservationToken::reset() {
    if (!entry_) {
        return;
    }
    // Cleared before the removal because a running notify iterates its own snapshot, which erasing
    // from the list does not change. A handler already executing on another thread is not waited
    // for.
    entry_->active = false;
    if (auto owner = entry_->owner.lock()) {
        owner->remove(entry_.get());
    }
    entry_.reset();
}

ObserverList::ObserverList() : state_(std::make_shared<State>()) {}

ObserverList::~ObserverList() = default;

ObservationToken ObserverList::add(Handler handler) {
    auto entry = std::make_shared<ObservationToken::Entry>();
    entry->handler = std::move(handler);
    entry->owner = state_;
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    return ObservationToken(std::move(entry));
}

void ObserverList::notify(const void* change) const {
    std::vector<std::shared_ptr<ObservationToken::Entry>> snapshot;
    {
        std::lock_guard lock(state_->mutex);
        // Copying the shared pointers keeps each entry alive through delivery even if its token is
        // reset meanwhile.
        snapshot = state_->entries;
    }
    // Delivered outside the lock: an observer may add or remove observers, or change the subject.
    for (const auto& entry : snapshot) {
        if (entry->active) {
            entry->handler(change);
        }
    }
}

bool ObserverList::hasObservers() const {
    std::lock_guard lock(state_->mutex);
    return !state_->entries.empty();
}

} // namespace orv::platform
