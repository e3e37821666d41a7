#include "interruption.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zelscan {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What the handler removes, and the actions it stands in for: a signal
// handler can only reach static storage, and a run has one output file
// at a time.
char pathToRemove[PATH_MAX];
volatile sig_atomic_t pathSet = 0;
volatile sig_atomic_t stoppable = 0;
volatile sig_atomic_t stopSignal = 0;
struct sigaction previous[kSignalCount];
bool replaced[kSignalCount];

void Restore(int signal) {
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
}

extern "C" void OnSignal(int signal) {
    if (stoppable && !stopSignal) {
        // The scan stops at its next buffer. Whatever still goes to a
        // closed pipe from now on fails with EPIPE rather than end the
        // program before it kept its pages.
        stopSignal = signal;
        ::signal(SIGPIPE, SIG_IGN);
        return;
    }
    if (pathSet) unlink(pathToRemove);
    pathSet = 0;
    // The program ends as the signal asks, with the action it had before.
    Restore(signal);
    raise(signal);
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string &path) {
    if (path.size() >= sizeof pathToRemove) return;
    std::memcpy(pathToRemove, path.c_str(), path.size() + 1);
    pathSet = path.empty() ? 0 : 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < kSignalCount; ++i) {
        replaced[i] = false;
        if (sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (previous[i].sa_handler == SIG_IGN) continue;
        replaced[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
    armed_ = true;
}

void RemoveOnSignal::Moved(const std::string &path) {
    if (path.size() >= sizeof pathToRemove) return;
    pathSet = 0;
    std::memcpy(pathToRemove, path.c_str(), path.size() + 1);
    pathSet = path.empty() ? 0 : 1;
}

RemoveOnSignal::~RemoveOnSignal() {
    if (!armed_) return;
    for (size_t i = 0; i < kSignalCount; ++i)
        if (replaced[i]) sigaction(kSignals[i], &previous[i], nullptr);
    pathSet = 0;
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

StoppableScan::StoppableScan() { stoppable = 1; }
StoppableScan::~StoppableScan() { stoppable = 0; }

int StopSignal() { return stopSignal; }

std::string SignalName(int signal) {
    const char *name = strsignal(signal);
    return name ? name : "signal " + std::to_string(signal);
}

void EndBySignal(int signal) {
    pathSet = 0;
    Restore(signal);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace zelscan
