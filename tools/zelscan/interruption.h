// A scan interrupted by a signal (Ctrl-C, a terminal closed, kill) would
// leave the writer's temporary file behind: while one exists, the usual
// terminating signals remove it before the program ends as the signal
// asks.
#ifndef ZELSCAN_INTERRUPTION_H
#define ZELSCAN_INTERRUPTION_H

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

}  // namespace zelscan

#endif
