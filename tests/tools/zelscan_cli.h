// Running the real zelscan program from tests, and reading what it wrote.
//
// Every run gets a clean environment that points HOME, the configuration
// directories and the current directory into the sandbox's own temporary
// directory, so that SETSCAN.INI, settings files and output files of one
// test never meet another's or the user's.
#ifndef ZEL_TESTS_TOOLS_ZELSCAN_CLI_H
#define ZEL_TESTS_TOOLS_ZELSCAN_CLI_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zelscan::test {

struct Result {
    int status = -1;  // exit status; 128 + signal when killed by one
    std::string out;  // standard output
    std::string err;  // standard error (with out, on a terminal)
};

class Sandbox {
public:
    Sandbox();

    // A path inside the sandbox (which is also the current directory).
    std::string path(const std::string &name) const { return dir_.file(name); }
    const std::string &root() const { return root_; }
    // The configuration directory (SETSCAN.INI, settings files by bare name).
    std::string configDir() const { return dir_.file("config"); }

    // One more environment setting for the runs that follow.
    void SetEnv(const std::string &name, const std::string &value) { extraEnv_[name] = value; }
    void WriteSetscan(const std::string &contents) const;

    // Runs the built zelscan with args; input goes to its standard input.
    Result Run(const std::vector<std::string> &args, const std::string &input = {}) const;
    // Runs any program the same way.
    Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::string &input = {}) const;
    // Starts zelscan in the background (its output goes nowhere), for
    // tests that send it signals; Wait gives its status.
    pid_t Start(const std::vector<std::string> &args) const;
    // The same, with standard error going to errPath.
    pid_t StartLogged(const std::vector<std::string> &args, const std::string &errPath) const;
    static int Wait(pid_t child);
    // Runs zelscan with its standard output going to outPath (a file or a
    // device such as /dev/full); Result::out stays empty.
    Result RunWithOutput(const std::vector<std::string> &args, const std::string &outPath) const;
    // Runs zelscan with standard error (and output) on a pseudo-terminal.
    Result RunOnTerminal(const std::vector<std::string> &args) const;
    // The environment of a run, as NAME=VALUE.
    std::vector<std::string> Environment() const;
    // Names of the files in the sandbox's top directory.
    std::vector<std::string> Files() const;

private:
    pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &in,
                const std::string &out, const std::string &err) const;

    zel::test::TempDir dir_;
    std::string root_;
    std::map<std::string, std::string> extraEnv_;
};

struct Image {
    uint32_t width = 0, length = 0;
    uint16_t samplesPerPixel = 0, bitsPerSample = 0;
    double xResolution = 0, yResolution = 0;
    uint16_t compression = 0;  // TIFF only
    uint16_t photometric = 0;  // TIFF only
    std::vector<uint8_t> pixels;  // rows as the scanner sends them
};

// Every page of a TIFF file, decoded by libtiff; empty when it cannot be read.
std::vector<Image> ReadTiff(const std::string &path);
// A PNG file decoded by libpng, bilevel pages turned back to 1 = black.
std::optional<Image> ReadPng(const std::string &path);
// Every image of a PNM stream (P4, P5, P6).
std::vector<Image> ParsePnm(const std::string &bytes);

uint64_t Fnv(const std::vector<uint8_t> &bytes);

// Polls until done() holds, for at most a minute (a loaded machine may be
// slow to start a program); whether it came to hold.
bool WaitUntil(const std::function<bool()> &done);

// The test scanner's default page: letter at 300 dpi, 8-bit gray.
inline constexpr uint32_t kDefaultWidth = 2550, kDefaultLength = 3300;

}  // namespace zelscan::test

#endif
