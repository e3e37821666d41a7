// A scan interrupted by a signal (Ctrl-C, a terminal or pipe closed, kill)
// stops at the next buffer: the pages scanned whole are kept and the
// program then ends as the signal asks. A second signal, or one that
// comes while no scan runs, ends the program at once; the writer's
// temporary file is removed first either way.
#ifndef ZELSCAN_INTERRUPTION_H
#define ZELSCAN_INTERRUPTION_H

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
