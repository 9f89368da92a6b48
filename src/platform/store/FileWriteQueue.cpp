/*
 * Runs file writes one at a time, oldest path first, on a background thread or on a thread that
 * flushes. A path waits in both the hash and the order list, which change together under mutex_.
 * writeMutex_ is held from taking a block until it has run, and is locked before mutex_, never
 * while holding it.
 */
#include "platform/store/FileWriteQueue.h"

#include <QDir>

namespace orv::platform {

// thread_ is the last member declared, so the mutexes and containers exist before run() starts
// using them.
FileWriteQueue::FileWriteQueue() : thread_([this] { run(); }) {}

FileWriteQueue::~FileWriteQueue() {
    {
        // Set under the lock so that the writer cannot miss the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

FileWriteQueue& FileWriteQueue::shared() {
    static FileWriteQueue queue;
    return queue;
}

void FileWriteQueue::enqueue(const QString& path, Write write, const void* identity) {
    if (path.isEmpty() || !write) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        auto found = waiting_.find(path);
        if (found != waiting_.end()) {
            *found = Waiting{std::move(write), identity}; // keeps its place in the order
            // No wake-up is needed: the path is already in order_, so the writer has work to find.
            return;
        }
        waiting_.insert(path, Waiting{std::move(write), identity});
        order_.append(path);
    }
    wake_.notify_one();
}

bool FileWriteQueue::waitsFor(const QString& path, const void* identity) const {
    if (!identity) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const auto found = waiting_.constFind(path);
    return found != waiting_.cend() && found->identity == identity;
}

FileWriteQueue::Write FileWriteQueue::take(const QString& path) {
    std::lock_guard lock(mutex_);
    QString chosen = path;
    if (chosen.isNull()) {
        if (order_.isEmpty()) {
            return {};
        }
        chosen = order_.takeFirst();
    } else if (!order_.removeOne(chosen)) {
        return {};
    }
    // Set under the same lock that empties the entry, so isIdle() cannot see the write as neither
    // waiting nor running.
    running_ = true;
    return waiting_.take(chosen).write;
}

void FileWriteQueue::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !order_.isEmpty(); });
            if (order_.isEmpty()) {
                return; // stopping, with nothing left to write
            }
        }
        // mutex_ is released by now, so a flush or removal may empty the queue first; take() then
        // returns an empty block and the loop waits again.
        std::lock_guard writing(writeMutex_);
        if (Write write = take(QString())) {
            write();
            std::lock_guard lock(mutex_);
            running_ = false;
        }
    }
}

void FileWriteQueue::flush() {
    for (;;) {
        std::lock_guard writing(writeMutex_);
        Write write = take(QString());
        if (!write) {
            return;
        }
        write();
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

void FileWriteQueue::flushPath(const QString& path) {
    {
        // Cheap when nothing of the path waits: reads hit this on every file they open.
        std::lock_guard lock(mutex_);
        if (!waiting_.contains(path)) {
            return;
        }
    }
    std::lock_guard writing(writeMutex_);
    if (Write write = take(path)) {
        write();
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

void FileWriteQueue::remove(const QString& path, const std::function<void()>& removal) {
    // Held through the removal, so a write enqueued meanwhile runs after it.
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        if (order_.removeOne(path)) {
            waiting_.remove(path);
        }
    }
    if (removal) {
        removal();
    }
}

void FileWriteQueue::removeUnder(const QString& directory, const std::function<void()>& removal) {
    // The trailing slash keeps siblings out: "/a/b" becomes "/a/b/", which matches "/a/b/c" but
    // not "/a/bc".
    const QString prefix = QDir::cleanPath(directory) + QLatin1Char('/');
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        for (auto it = order_.begin(); it != order_.end();) {
            if (QDir::cleanPath(*it).startsWith(prefix)) {
                waiting_.remove(*it);
                it = order_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (removal) {
        removal();
    }
}

bool FileWriteQueue::isIdle() const {
    std::lock_guard lock(mutex_);
    return order_.isEmpty() && !running_;
}

} // namespace orv::platform
