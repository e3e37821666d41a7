/*
 * Answers HTTP requests on a loopback socket from one background thread. The constructor binds,
 * listens and starts the thread, whose loop takes a connection, reads one request, looks its path
 * up in answers_, replies and closes. Tests fill answers_ and read requests_ while the server
 * runs, so mutex_ guards both maps.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zel::test {

LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below reads the choice back for
    // Url().
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::Stop() {
    // A second call, such as the destructor's after an explicit Stop(), returns here. The join
    // comes before close() because Run() goes on polling listener_ until it sees the flag.
    if (stopping_.exchange(true)) return;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
}

void LoopbackHttpServer::Serve(const std::string &path, const std::string &body, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = {status, body, {}};
}

void LoopbackHttpServer::Redirect(const std::string &path, const std::string &location, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = {status, {}, location};
}

std::string LoopbackHttpServer::Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackHttpServer::Requests(const std::string &path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

void LoopbackHttpServer::Run() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms timeout bounds how long an idle loop takes to notice stopping_.
        if (poll(&waiting, 1, 50) <= 0) continue;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Handle(connection);
        close(connection);
    }
}

void LoopbackHttpServer::Handle(int connection) {
    std::string request;
    char piece[4096];
    // At most 64 KiB of request and two seconds of waiting for it.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 2000) <= 0) return;
        ssize_t n = read(connection, piece, sizeof piece);
        if (n <= 0) return;
        request.append(piece, static_cast<size_t>(n));
    }
    // "GET /a HTTP/1.1" has spaces at 3 and 6, so the path is the 2 characters from 4. The method
    // is not looked at.
    size_t space = request.find(' ');
    size_t end = request.find(' ', space + 1);
    if (space == std::string::npos || end == std::string::npos) return;
    std::string path = request.substr(space + 1, end - space - 1);
    Answer answer;
    {
        // The answer is copied so that the lock is not held while sending. Counting comes first,
        // so a client that has its reply finds the request in Requests().
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_[path];
        auto it = answers_.find(path);
        if (it != answers_.end()) answer = it->second;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Test\r\n";
    if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
    reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += answer.body;
    size_t sent = 0;
    while (sent < reply.size()) {
        // send() may take only part of the reply, hence the loop. MSG_NOSIGNAL makes a vanished
        // client an error here, not a SIGPIPE that could end the test program.
        ssize_t n = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace zel::test
