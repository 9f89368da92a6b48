#pragma once

#include <QHash>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orv::platform {

//! Whole-file writes of records that change often (a conversation on every realtime event),
//! made on a writer thread of their own and coalesced by path: a write asked for while one of
//! the same path waits replaces it, one asked for while it runs becomes one more write after
//! it. A write block reads the record's state when it runs, so the last write of a path always
//! holds the latest state, and no write is lost. Writes of one path never run at the same time
//! nor out of order.
//! Safe from any thread. A write block must not wait for the thread that calls flush(),
//! flushPath(), remove() or removeUnder() (they wait for a running write).
class FileWriteQueue {
public:
    using Write = std::function<void()>;

    FileWriteQueue();
    //! Stops the writer after the writes still waiting (nothing is lost at exit).
    ~FileWriteQueue();
    FileWriteQueue(const FileWriteQueue&) = delete;
    FileWriteQueue& operator=(const FileWriteQueue&) = delete;

    //! The library's one queue: every store of the same files goes through it.
    static FileWriteQueue& shared();

    //! Asks for the path to be written by the block (in place of one still waiting). The
    //! identity names what the block archives (see waitsFor()).
    void enqueue(const QString& path, Write write, const void* identity = nullptr);
    //! Whether a write of the path that archives the same record waits: it will read the
    //! record's state of now when it runs, so asking again changes nothing.
    bool waitsFor(const QString& path, const void* identity) const;
    //! Makes every waiting write, and waits for the one running, before it returns.
    void flush();
    //! Makes the path's waiting write, if any, so that the file is current when it returns.
    void flushPath(const QString& path);
    //! Drops the path's waiting write and runs the removal with no write of it running.
    void remove(const QString& path, const std::function<void()>& removal);
    //! Drops the waiting writes of every path inside the directory and runs the removal with
    //! none of them running.
    void removeUnder(const QString& directory, const std::function<void()>& removal);

    //! Whether a write is waiting or running (tests and flush use it).
    bool isIdle() const;

private:
    void run();
    //! Takes a waiting write (of the path, or any when it is null) under the write lock's holder.
    Write take(const QString& path);

    // Held while a write runs and while a waiting one is taken, so that the writes of one path
    // run in the order they were taken (a later take always sees the newer block).
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    struct Waiting {
        Write write;
        const void* identity = nullptr;
    };
    QHash<QString, Waiting> waiting_;
    QList<QString> order_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace orv::platform
