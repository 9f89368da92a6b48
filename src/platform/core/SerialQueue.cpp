#include "platform/core/SerialQueue.h"

#include "platform/core/MainQueue.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace orv::platform {

struct SerialQueue::Private {
    QString name;
    QThread thread;
    QObject* context = nullptr;

    //! Stops the thread, bounded, and frees the context. On the main thread the main queue keeps
    //! being served meanwhile, so a block that hops to it synchronously cannot deadlock the wait.
    void stop() {
        thread.quit();
        const bool onMain = MainQueue::isMainThread();
        QDeadlineTimer deadline(5000);
        while (!thread.wait(onMain ? 5 : 100)) {
            if (onMain) {
                MainQueue::drain();
            }
            if (deadline.hasExpired()) {
                qWarning("SerialQueue %s did not stop in time", qPrintable(name));
                thread.terminate();
                thread.wait();
                break;
            }
        }
        // The thread has finished, so nothing runs on the context any more.
        delete context;
        context = nullptr;
    }
};

SerialQueue::SerialQueue(const QString& name) : d(std::make_unique<Private>()) {
    d->name = name;
    d->thread.setObjectName(name);
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
}

SerialQueue::~SerialQueue() {
    if (isCurrent()) {
        // Released by one of its own blocks: the thread cannot wait for itself. It ends after
        // this block (later blocks are dropped); the main thread joins it and frees the rest.
        d->thread.quit();
        MainQueue::async([d = std::shared_ptr<Private>(std::move(d))] { d->stop(); });
        return;
    }
    d->stop();
}

SerialQueue::Ticket SerialQueue::async(Block block) {
    Ticket ticket;
    ticket.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    auto cancelled = ticket.cancelled_;
    QMetaObject::invokeMethod(
        d->context,
        [block = std::move(block), cancelled] {
            if (!cancelled->load()) {
                block();
            }
        },
        Qt::QueuedConnection);
    return ticket;
}

void SerialQueue::sync(Block block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QMetaObject::invokeMethod(
        d->context,
        [&] {
            block();
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == &d->thread;
}

QThread* SerialQueue::thread() const {
    return &d->thread;
}

QObject* SerialQueue::context() const {
    return d->context;
}

QString SerialQueue::name() const {
    return d->name;
}

} // namespace orv::platform
