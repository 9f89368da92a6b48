#include "platform/core/SerialQueue.h"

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
};

SerialQueue::SerialQueue(const QString& name) : d(std::make_unique<Private>()) {
    d->name = name;
    d->thread.setObjectName(name);
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
}

SerialQueue::~SerialQueue() {
    d->thread.quit();
    if (!d->thread.wait(5000)) {
        qWarning("SerialQueue %s did not stop in time", qPrintable(d->name));
        d->thread.terminate();
        d->thread.wait();
    }
    // The thread has finished, so nothing runs on the context any more.
    delete d->context;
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
