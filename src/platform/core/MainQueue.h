#pragma once

#include <functional>

namespace orv::platform {

//! The main thread's FIFO queue. Blocks posted with async() and blocks that another thread
//! runs with sync() share one queue, so an async hop posted first runs first.
//! Needs a QCoreApplication; the main thread is the application's thread.
class MainQueue {
public:
    using Block = std::function<void()>;

    static bool isMainThread();

    //! Queues the block; it runs on the main thread after the blocks queued before it.
    static void async(Block block);

    //! Runs the block on the main thread and returns when it has run. On the main thread it
    //! runs at once; elsewhere it is queued and the caller waits.
    static void sync(Block block);

    //! Runs the block at once on the main thread, else queues it (does not wait).
    static void ensureAsync(Block block);

    //! Runs what is queued now, on the main thread (tests use it to settle hops).
    static void drain();
};

} // namespace orv::platform
