#include "interruption.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace zelscan {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What the handler removes, and the actions it stands in for: a signal
// handler can only reach static storage, and a run has one output file.
char pathToRemove[PATH_MAX];
volatile sig_atomic_t pathSet = 0;
struct sigaction previous[kSignalCount];
bool replaced[kSignalCount];

extern "C" void RemoveAndEnd(int signal) {
    if (pathSet) unlink(pathToRemove);
    pathSet = 0;
    // The program ends as the signal asks, with the action it had before.
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
    raise(signal);
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string &path) {
    if (path.empty() || path.size() >= sizeof pathToRemove) return;
    std::memcpy(pathToRemove, path.c_str(), path.size() + 1);
    pathSet = 1;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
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

}  // namespace zelscan
