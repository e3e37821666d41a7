// Running zelinstall and zelscan from the install tests, in an
// environment that points every directory they use into one root, with
// the write probe (write_probe.c) preloaded.
#ifndef ZEL_TESTS_INSTALL_PROGRAMS_H
#define ZEL_TESTS_INSTALL_PROGRAMS_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zel::test {

struct ProgramResult {
    int status = -1;
    std::string out, err;
};

// The settings of a run: the root's directories, and the sanitizers'
// options and the search path of the test's own environment.
inline std::map<std::string, std::string> RootEnvironment(const std::string &root) {
    std::map<std::string, std::string> env = {
        {"HOME", root + "/home"},
        {"XDG_CONFIG_HOME", root + "/home/.config"},
        {"XDG_CACHE_HOME", root + "/home/.cache"},
        {"ZEL_WINDIR", root + "/home/.config/zel"},
        {"ZEL_SYSDIR", root + "/sys"},
        {"ZEL_SHARED_WINDIR", root + "/shared"},
        {"LC_ALL", "C"},
        {"PATH", "/usr/bin:/bin"},
    };
    for (const char *name : {"UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
        if (const char *value = std::getenv(name)) env[name] = value;
    // The probe is preloaded ahead of the sanitizer runtime.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    env["ASAN_OPTIONS"] = (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0";
    env["LD_PRELOAD"] = ZEL_WRITE_PROBE;
    return env;
}

inline ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                                const std::map<std::string, std::string> &env, const std::string &directory,
                                const std::string &input = {}) {
    TempDir io;
    const std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    WriteFile(in, input);
    std::vector<std::string> argv = {program}, envp;
    argv.insert(argv.end(), args.begin(), args.end());
    for (const auto &[name, value] : env) envp.push_back(name + "=" + value);
    std::vector<char *> argp, envpp;
    for (std::string &a : argv) argp.push_back(a.data());
    for (std::string &e : envp) envpp.push_back(e.data());
    argp.push_back(nullptr);
    envpp.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        int fdIn = open(in.c_str(), O_RDONLY), fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || dup2(fdIn, 0) < 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(126);
        execve(argp[0], argp.data(), envpp.data());
        _exit(127);
    }
    ProgramResult result;
    int wait = 0;
    if (child > 0 && waitpid(child, &wait, 0) == child)
        result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

// The paths of a probe log ("what path" per line).
inline std::vector<std::string> LoggedPaths(const std::string &log) {
    std::vector<std::string> paths;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos) paths.push_back(line.substr(space + 1));
    }
    return paths;
}

// The bytes of the image of a PNM stream of one 8-bit gray page.
inline std::vector<uint8_t> PgmPixels(const std::string &pnm, int *width, int *height) {
    std::istringstream in(pnm);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    in.get();
    if (magic != "P5" || maxval != 255) return {};
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::vector<uint8_t>(rest.begin(), rest.end());
}

}  // namespace zel::test

#endif
