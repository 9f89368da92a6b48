#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace orv::platform {

//! A named worker thread with its own event loop that runs blocks one at a time, in order.
//! Blocks posted from any thread; a block cancelled before it starts never runs.
//! Destruction stops the thread with a bounded wait; blocks not yet started are dropped. Released
//! from one of its own blocks, the queue stops after that block and the main queue joins it.
class SerialQueue {
public:
    using Block = std::function<void()>;

    //! Cancels the block it was returned for, if that block has not started yet.
    class Ticket {
    public:
        Ticket() = default;
        void cancel() const {
            if (cancelled_) {
                cancelled_->store(true);
            }
        }
        bool isCancelled() const { return cancelled_ && cancelled_->load(); }

    private:
        friend class SerialQueue;
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    Ticket async(Block block);
    //! Runs the block on the queue and waits for it; on the queue's own thread it runs at once.
    void sync(Block block);

    bool isCurrent() const;
    QThread* thread() const;
    //! An object living on the queue's thread, as the context of timers and connections there.
    QObject* context() const;
    QString name() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace orv::platform
