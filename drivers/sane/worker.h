// The thread on which every SANE call of this process runs.
//
// SANE backends block: an open, a start or a read may wait on a device that
// never answers, and most backends offer no way to bound that wait. The
// bridge keeps one thread of its own for SANE and lets the driver's thread
// wait for each call with a deadline. Handles on different threads share
// it: their calls are queued and run one after the other, as SANE, which
// is not reentrant, needs.
// The thread runs nothing but SANE calls on data that the jobs own: it
// never touches a driver record, a tag or any other library state.
//
// A job that misses its deadline keeps the thread until the backend lets
// go of it. Until then every further Call answers Unavailable at once
// (SANE backends are not reentrant, so nothing else may enter them);
// Post queues work, such as closing a device whose driver has gone, that
// runs when the thread is free again. Jobs must therefore own what they
// touch (shared_ptr captures), never the caller's stack.
#ifndef ZELSANE_WORKER_H
#define ZELSANE_WORKER_H

#include <chrono>
#include <functional>

namespace zelsane {

enum class CallResult {
    Done,         // the job ran to its end
    TimedOut,     // the job is still running; the thread is held
    Unavailable,  // an earlier job still holds the thread; this one did not run
};

namespace worker {

// Runs job on the SANE thread (started on first use) and waits at most
// timeout for it.
CallResult Call(std::function<void()> job, std::chrono::milliseconds timeout);
// Queues job behind whatever the thread is doing, without waiting.
void Post(std::function<void()> job);
// Whether a job that missed its deadline still holds the thread.
bool Held();
// Whether the calling thread is the SANE thread (a job is running on it).
bool OnSaneThread();
// Ends the thread once its queue is empty, waiting at most timeout. When a
// job still holds it, the thread is left to finish (and the module that
// contains its code is kept loaded); the answer is then false.
bool Stop(std::chrono::milliseconds timeout);

}  // namespace worker
}  // namespace zelsane

#endif
