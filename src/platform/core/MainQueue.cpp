#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace orv::platform {
namespace {

class Queue {
public:
    void post(MainQueue::Block block) {
        // Before the application exists nothing can be scheduled: the blocks wait, and the
        // first post after it exists schedules a run for all of them.
        QCoreApplication* app = QCoreApplication::instance();
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
            if (scheduled_ || !app) {
                return;
            }
            scheduled_ = true;
        }
        QMetaObject::invokeMethod(app, [this] { run(); }, Qt::QueuedConnection);
    }

    // Runs blocks one by one so a block may post again without deadlock; the ones it posts
    // run in the same pass, after those already waiting.
    void run() {
        for (;;) {
            MainQueue::Block block;
            {
                std::lock_guard lock(mutex_);
                if (blocks_.empty()) {
                    scheduled_ = false;
                    return;
                }
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            block();
        }
    }

private:
    std::mutex mutex_;
    std::deque<MainQueue::Block> blocks_;
    bool scheduled_ = false;
};

Queue& queue() {
    static Queue* q = new Queue; // lives for the process: blocks may be posted during exit
    return *q;
}

} // namespace

bool MainQueue::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainQueue::async(Block block) {
    queue().post(std::move(block));
}

void MainQueue::sync(Block block) {
    // Without an application there is no main thread to wait for.
    if (isMainThread() || !QCoreApplication::instance()) {
        block();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    queue().post([&] {
        block();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void MainQueue::ensureAsync(Block block) {
    if (isMainThread()) {
        block();
    } else {
        async(std::move(block));
    }
}

void MainQueue::drain() {
    if (isMainThread()) {
        queue().run();
    }
}

} // namespace orv::platform
