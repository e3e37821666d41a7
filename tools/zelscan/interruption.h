// A scan interrupted by a signal (Ctrl-C, a terminal or pipe closed, kill)
// stops at the next buffer: the pages scanned whole are kept and the
// program then ends as the signal asks. A second signal, or one that
// comes while no scan runs, ends the program at once; the writer's
// temporary file is removed first either way.
#ifndef ZELSCAN_INTERRUPTION_H
#define ZELSCAN_INTERRUPTION_H

#include <signal.h>

#include <string>

namespace zelscan {

class RemoveOnSignal {
public:
    // An empty path arms the signals without a file to remove.
    explicit RemoveOnSignal(const std::string &path);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal &) = delete;
    RemoveOnSignal &operator=(const RemoveOnSignal &) = delete;

    // The temporary file moved (a writer started it afresh).
    static void Moved(const std::string &path);

private:
    bool armed_ = false;
};

// Holds back the signals that RemoveOnSignal handles while it lives: from
// before a temporary file is made until RemoveOnSignal knows its name, so
// that a signal in between does not end the program with the file left
// behind. A held signal is delivered when this ends.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t previous_;
};

// While one lives, the first signal asks the scan to stop instead of
// ending the program.
class StoppableScan {
public:
    StoppableScan();
    ~StoppableScan();
    StoppableScan(const StoppableScan &) = delete;
    StoppableScan &operator=(const StoppableScan &) = delete;
};

// The signal that asked the scan to stop, or 0.
int StopSignal();
// "Interrupt", "Terminated", ... for a signal.
std::string SignalName(int signal);
// Ends the program as the signal that stopped the scan asks (with the
// action the program had before), after the caller kept what it could.
[[noreturn]] void EndBySignal(int signal);

}  // namespace zelscan

#endif
