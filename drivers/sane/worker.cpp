#include "worker.h"

#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace zelsane::worker {
namespace {

thread_local bool onSaneThread = false;

struct Request {
    std::function<void()> job;
    bool done = false;
    bool abandoned = false;  // its caller stopped waiting
};

// The SANE thread and its queue: the module-level state of this file.
// Everything here is guarded by mutex; only the thread runs the jobs.
struct Thread {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Request>> queue;
    int abandonedRunning = 0;  // abandoned requests not finished yet
    bool stopping = false;
    bool finished = false;
    std::thread thread;

    void Loop() {
        onSaneThread = true;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) break;  // stopping, and nothing is left to run
            std::shared_ptr<Request> request = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            request->job();
            request->job = nullptr;  // release what the job owns here, not in a waiter
            lock.lock();
            request->done = true;
            if (request->abandoned) --abandonedRunning;
            changed.notify_all();
        }
        finished = true;
        changed.notify_all();
    }
};

// Created on first use. It is never freed while a job holds it: the job's
// code and data must stay where they are until the backend returns.
// g_threadLock guards the pointer (handles on different threads may start
// the thread at once); it is taken before a Thread's own mutex, never
// after it, and never by the thread itself.
std::mutex g_threadLock;
Thread *g_thread = nullptr;

Thread &Running() {
    std::lock_guard lock(g_threadLock);
    if (!g_thread) {
        auto created = std::make_unique<Thread>();
        created->thread = std::thread([t = created.get()] { t->Loop(); });
        g_thread = created.release();
    }
    return *g_thread;
}

// A thread left running must not lose its code: make this module stay
// loaded for the rest of the process.
void KeepModuleLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&KeepModuleLoaded), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

CallResult Call(std::function<void()> job, std::chrono::milliseconds timeout) {
    Thread &t = Running();
    auto request = std::make_shared<Request>();
    request->job = std::move(job);
    std::unique_lock lock(t.mutex);
    if (t.abandonedRunning > 0) return CallResult::Unavailable;
    t.queue.push_back(request);
    t.changed.notify_all();
    if (t.changed.wait_for(lock, timeout, [&] { return request->done; })) return CallResult::Done;
    request->abandoned = true;
    ++t.abandonedRunning;
    return CallResult::TimedOut;
}

void Post(std::function<void()> job) {
    Thread &t = Running();
    auto request = std::make_shared<Request>();
    request->job = std::move(job);
    std::lock_guard lock(t.mutex);
    t.queue.push_back(std::move(request));
    t.changed.notify_all();
}

bool Held() {
    std::lock_guard running(g_threadLock);
    if (!g_thread) return false;
    std::lock_guard lock(g_thread->mutex);
    return g_thread->abandonedRunning > 0;
}

bool OnSaneThread() { return onSaneThread; }

bool Stop(std::chrono::milliseconds timeout) {
    std::lock_guard running(g_threadLock);
    if (!g_thread) return true;
    Thread &t = *g_thread;
    std::unique_lock lock(t.mutex);
    t.stopping = true;
    t.changed.notify_all();
    if (!t.changed.wait_for(lock, timeout, [&] { return t.finished; })) {
        // Still busy: take the request back so that a later user finds the
        // same thread, and keep its code in memory.
        t.stopping = false;
        lock.unlock();
        KeepModuleLoaded();
        return false;
    }
    lock.unlock();
    t.thread.join();
    delete g_thread;
    g_thread = nullptr;
    return true;
}

}  // namespace zelsane::worker

// The library's SANE backend asks this (through dlsym) before it lists or
// opens anything: called on the SANE thread, it is called by SANE from
// inside this driver, and must offer nothing that leads back here.
extern "C" __attribute__((visibility("default"))) int zelsane_on_sane_thread(void) {
    return zelsane::worker::OnSaneThread() ? 1 : 0;
}
