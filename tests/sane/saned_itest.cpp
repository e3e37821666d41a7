// Sharing a scanner over the network with SANE's own daemon: saned, with a
// private SANE configuration that enables libsane-zel, serves the build's
// TESTSCAN on a loopback address; the real scanimage, with another private
// configuration that enables only SANE's net backend, lists and scans it
// there, and gets the pixels that a scan on the serving side gets.
//
// The net backend always connects to the port of the "sane-port" service,
// so a free place to listen is found among the addresses of 127.0.0.0/8
// instead: saned listens on that port of a random one of them where the
// port is free.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sane_harness.h"

extern char **environ;

namespace {

using zel::test::Command;
using zel::test::Pnm;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;

#ifdef ZEL_TEST_SANE_ZEL_DIR

std::string Saned() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find(':', start), path.size());
        const std::string candidate = path.substr(start, end - start) + "/saned";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// The port the net backend connects to.
uint16_t SanePort() {
    const servent *service = getservbyname("sane-port", "tcp");
    return service ? ntohs(static_cast<uint16_t>(service->s_port)) : 6566;
}

sockaddr_in Address(const std::string &host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

bool CanListen(const std::string &host, uint16_t port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Address(host, port);
    const bool free = bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(probe);
    return free;
}

bool Accepts(const std::string &host, uint16_t port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Address(host, port);
    const bool connected = connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// What a program of ours needs to load the build's backend and drivers;
// a scanimage or saned that is not built with the sanitizers gets their
// runtime first, and their own leaks are not this project's to report.
std::vector<std::string> BackendEnvironment(const TempDir &config, const TempDir &windows) {
    std::vector<std::string> settings = {"SANE_CONFIG_DIR=" + config.str(), "LD_LIBRARY_PATH=" ZEL_TEST_SANE_ZEL_DIR,
                                         "ZEL_WINDIR=" + windows.str()};
#ifdef ZEL_TEST_SANITIZER_PRELOAD
    settings.push_back("LD_PRELOAD=" ZEL_TEST_SANITIZER_PRELOAD);
    settings.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    return settings;
}

std::string Prefix(const std::vector<std::string> &settings) {
    std::string prefix;
    for (const std::string &setting : settings) {
        const size_t equals = setting.find('=');
        prefix += setting.substr(0, equals + 1) + Quoted(setting.substr(equals + 1)) + " ";
    }
    return prefix;
}

// saned in the foreground (-l), in a process group of its own, stopped
// by its process id when the object goes, whatever the test did; then
// whatever it started in its group goes too. This process is the
// subreaper of what saned leaves, so that nothing stays behind, not even
// a process that has ended.
class SanedProcess {
public:
    SanedProcess(const std::string &program, const std::string &host, uint16_t port,
                 const std::vector<std::string> &settings, const std::string &log) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::vector<std::string> environment(settings);
        for (char **entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            bool replaced = false;
            for (const std::string &setting : settings)
                replaced = replaced || text.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0;
            if (!replaced) environment.push_back(text);
        }
        std::vector<char *> envp;
        for (std::string &entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string portText = std::to_string(port);
        std::vector<std::string> arguments = {"saned", "-l", "-b", host, "-p", portText, "-e", "-d", "3"};
        std::vector<char *> argv;
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        group_ = pid_;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~SanedProcess() { Stop(); }
    SanedProcess(const SanedProcess &) = delete;
    SanedProcess &operator=(const SanedProcess &) = delete;

    // Waits until saned accepts connections; false when it ended first or
    // did not listen within ten seconds.
    bool WaitUntilListening(const std::string &host, uint16_t port) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (Accepts(host, port)) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // True when no process of saned's group is left, ended or not.
    bool Gone() const { return group_ <= 0 || (kill(-group_, 0) != 0 && waitpid(-group_, nullptr, WNOHANG) < 0); }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!Reaped(pid_, std::chrono::seconds(5))) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        if (group_ > 0) {
            // What saned started and left (its Avahi helper, a child still
            // serving a client).
            kill(-group_, SIGKILL);
            while (waitpid(-group_, nullptr, 0) > 0) {
            }
        }
    }

    pid_t pid() const { return pid_; }

private:
    static bool Reaped(pid_t pid, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t pid_ = -1;
    pid_t group_ = -1;  // saned's process id, which stays the group's
};

class SanedTest : public ::testing::Test {
protected:
    void SetUp() override {
        saned_ = Saned();
        if (saned_.empty()) GTEST_SKIP() << "saned is not installed (Debian: sane-utils); not tested";
        if (!std::filesystem::exists(SANE_BACKEND_DIR "/libsane-net.so.1"))
            GTEST_SKIP() << "SANE's net backend is not installed (" SANE_BACKEND_DIR "/libsane-net.so.1); not tested";
        port_ = SanePort();
        WriteFile(server_.path() / "dll.conf", "zel\n");
        WriteFile(client_.path() / "dll.conf", "net\n");
        std::mt19937 random{std::random_device{}()};
        for (int attempt = 0; attempt < 20 && !saned_process_; ++attempt) {
            host_ = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
                    std::to_string(1 + random() % 254);
            if (!CanListen(host_, port_)) continue;
            WriteFile(server_.path() / "saned.conf", "# the clients allowed in\n" + host_ + "\n");
            WriteFile(client_.path() / "net.conf", "connect_timeout = 10\n" + host_ + "\n");
            auto process = std::make_unique<SanedProcess>(saned_, host_, port_, BackendEnvironment(server_, windows_),
                                                          log_);
            ASSERT_GT(process->pid(), 0) << "cannot start " << saned_;
            if (process->WaitUntilListening(host_, port_)) {
                saned_process_ = std::move(process);
                break;
            }
            // Another program took the address in the meantime: try another.
            if (ReadFile(log_).find("couldn't bind") == std::string::npos)
                FAIL() << "saned did not start listening on " << host_ << ":" << port_ << "\n" << ReadFile(log_);
        }
        ASSERT_TRUE(saned_process_) << "no free loopback address for saned";
    }

    void TearDown() override {
        if (!saned_process_) return;
        saned_process_->Stop();
        EXPECT_TRUE(saned_process_->Gone()) << "a process of saned is left";
        if (HasFailure()) std::cerr << "saned's log:\n" << ReadFile(log_);
    }

    // scanimage on the client's side: the net backend alone.
    Command Client(const std::string &arguments) {
        return zel::test::Run("SANE_CONFIG_DIR=" + Quoted(client_.str()) + " scanimage " + arguments, client_);
    }
    // scanimage on the serving side, with the configuration saned has.
    Command Direct(const std::string &arguments) {
        return zel::test::Run(Prefix(BackendEnvironment(server_, windows_)) + "scanimage " + arguments, server_);
    }

    std::string NetDevice(const std::string &device) const { return "net:" + host_ + ":" + device; }

    std::string saned_;
    std::string host_;
    uint16_t port_ = 0;
    TempDir server_, client_, windows_, logs_;
    std::string log_ = logs_.file("saned.log");
    std::unique_ptr<SanedProcess> saned_process_;
};

TEST_F(SanedTest, ListsTheServedScannersThroughTheNetBackend) {
    const Command list = Client("-L");
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char *model : {"Test Flatbed", "Test Feeder"})
        EXPECT_NE(list.out.find("device `" + NetDevice(std::string("zel:TESTSCAN:") + model) + "'"),
                  std::string::npos)
            << list.out;
}

struct NetCase {
    const char *mode;
    int kind;  // the PNM scanimage writes
};

void PrintTo(const NetCase &net, std::ostream *out) { *out << net.mode << " (P" << net.kind << ")"; }

class SanedPixels : public SanedTest, public ::testing::WithParamInterface<NetCase> {};

TEST_P(SanedPixels, AScanThroughSanedHasThePixelsOfADirectScan) {
    const std::string options = std::string("--format=pnm --mode ") + GetParam().mode +
                                " --resolution 75 -l 5 -t 10 -x 30 -y 20";
    const Command remote = Client("-d " + Quoted(NetDevice("zel:TESTSCAN:Test Flatbed")) + " " + options);
    ASSERT_EQ(remote.status, 0) << remote.err;
    const Command direct = Direct("-d 'zel:TESTSCAN:Test Flatbed' " + options);
    ASSERT_EQ(direct.status, 0) << direct.err;
    const Pnm overNetwork = zel::test::ParsePnm(remote.out), here = zel::test::ParsePnm(direct.out);
    EXPECT_EQ(overNetwork.kind, GetParam().kind);
    EXPECT_EQ(here.kind, GetParam().kind);
    // 30 x 20 mm at 75 dpi.
    EXPECT_EQ(here.width, 89u);
    EXPECT_EQ(here.height, 59u);
    EXPECT_EQ(overNetwork.width, here.width);
    EXPECT_EQ(overNetwork.height, here.height);
    EXPECT_FALSE(here.pixels.empty());
    EXPECT_TRUE(overNetwork.pixels == here.pixels);
}

INSTANTIATE_TEST_SUITE_P(Modes, SanedPixels,
                         ::testing::Values(NetCase{"Color", 6}, NetCase{"Gray", 5}, NetCase{"Lineart", 4}),
                         [](const auto &info) { return std::string(info.param.mode); });

#endif  // ZEL_TEST_SANE_ZEL_DIR

}  // namespace
