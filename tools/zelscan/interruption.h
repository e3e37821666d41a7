// A scan interrupted by a signal (Ctrl-C, a terminal closed, kill) would
// leave the writer's temporary file behind: while one exists, the usual
// terminating signals remove it before the program ends as the signal
// asks.
#ifndef ZELSCAN_INTERRUPTION_H
#define ZELSCAN_INTERRUPTION_H

#include <signal.h>

#include <string>

namespace zelscan {

class RemoveOnSignal {
public:
    // An empty path arms nothing.
    explicit RemoveOnSignal(const std::string &path);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal &) = delete;
    RemoveOnSignal &operator=(const RemoveOnSignal &) = delete;

private:
    bool armed_ = false;
};

// Holds back the signals that RemoveOnSignal handles while it lives, from
// before the temporary file is made until its RemoveOnSignal is armed: a
// signal that comes in between would otherwise end the program with the
// file left behind. A held signal is delivered when this ends.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t previous_;
};

}  // namespace zelscan

#endif
