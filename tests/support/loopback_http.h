// A small HTTP server on 127.0.0.1 for tests of URL reading: it answers
// GET requests from a table of paths (bodies, error statuses, redirects)
// and counts the requests of each path. It listens on a free port, serves
// one connection at a time and stops with the object.
#ifndef ZEL_TESTS_SUPPORT_LOOPBACK_HTTP_H
#define ZEL_TESTS_SUPPORT_LOOPBACK_HTTP_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zel::test {

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // What a GET of path answers (paths start with "/").
    void Serve(const std::string &path, const std::string &body, int status = 200);
    void Redirect(const std::string &path, const std::string &location, int status = 302);

    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string &path) const;
    int Requests(const std::string &path) const;

    // Closes the listening socket: later requests are refused.
    void Stop();

private:
    struct Answer {
        int status = 404;
        std::string body;
        std::string location;
    };
    void Run();
    void Handle(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> requests_;
    std::thread thread_;
};

}  // namespace zel::test

#endif
