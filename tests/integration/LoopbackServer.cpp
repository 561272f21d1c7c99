#include "LoopbackServer.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "LoopbackSocket.h"

namespace intercom::test {

namespace {

// Throws instead of returning a negative descriptor; `port` is passed by reference for
// listenLoopback to set.
int listenOnLoopback(std::uint16_t& port) {
    const int fd = listenLoopback(16, port);
    if (fd < 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    return fd;
}

}  // namespace

// The listener and the pipe exist before the thread starts, since serve polls both from its first
// pass.
LoopbackServer::LoopbackServer(std::optional<std::string> reply) : reply_(std::move(reply)) {
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::LoopbackServer(StreamedReply reply) : streamed_(std::move(reply)) {
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // Closing the pipe's write end wakes the server thread, and unlike a write cannot fail.
    ::close(wake_[1]);
    // Joined before held_ is read, since only the server thread appends to it.
    thread_.join();
    for (const int fd : held_) {
        ::close(fd);
    }
    ::close(listener_);
    ::close(wake_[0]);
}

std::string LoopbackServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// Takes a free port by listening on it, then closes the listener so that nothing listens there.
std::uint16_t LoopbackServer::closedPort() {
    std::uint16_t port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

void LoopbackServer::serve() {
    while (true) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll ends the thread, and so does the pipe reading as readable or hung up once
        // its write end is closed.
        if (::poll(entries, 2, -1) < 0 || (entries[1].revents & (POLLIN | POLLHUP)) != 0) {
            return;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        const auto request = readRequest(connection);
        if (!request) {
            ::close(connection);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        // A streamed reply takes precedence over reply_; serve returns when stream reports that it
        // was told to go.
        if (streamed_.next) {
            const bool going = !stream(connection);
            ::close(connection);
            if (going) {
                return;
            }
            continue;
        }
        // Silent mode: the connection stays open and unanswered until the destructor closes it,
        // and further connections are still accepted.
        if (!reply_) {
            held_.push_back(connection);
            continue;
        }
        // An empty reply sends nothing, so the client sees the connection close without an answer.
        std::size_t written = 0;
        while (written < reply_->size()) {
            const auto count = ::send(connection, reply_->data() + written,
                                      reply_->size() - written, MSG_NOSIGNAL);
            if (count <= 0) {
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        ::close(connection);
    }
}

bool LoopbackServer::stream(int connection) {
    for (std::size_t index = 0;; ++index) {
        const auto piece = streamed_.next(index);
        if (!piece) {
            return true;
        }
        std::size_t written = 0;
        while (written < piece->size()) {
            // A client that has stopped reading without closing must not hold the server.
            pollfd entries[2] = {{connection, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 || entries[1].revents != 0) {
                return false;
            }
            const auto count = ::send(connection, piece->data() + written, piece->size() - written,
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
            // With MSG_DONTWAIT, a full send buffer gives EAGAIN and control returns to poll
            // instead of blocking in send.
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (count <= 0) {
                return true;
            }
            written += static_cast<std::size_t>(count);
        }
        pollfd wake{wake_[0], POLLIN, 0};
        // A timeout (0) moves on to the next piece; a pipe event or a poll error means stop. With
        // a gap of 0 the poll returns at once.
        if (::poll(&wake, 1, static_cast<int>(streamed_.gap.count())) != 0) {
            return false;
        }
    }
}

std::optional<std::string> LoopbackServer::readRequest(int connection) const {
    std::string request;
    while (true) {
        const auto headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            const auto length = requestHeader(request, "Content-Length");
            const auto bodyLength =
                length.empty() ? 0UL : std::strtoul(length.c_str(), nullptr, 10);
            // Example: a head whose blank line starts at offset 100, with Content-Length 3, is
            // complete at 107 bytes. Without the header the body length is 0.
            if (request.size() >= headerEnd + 4 + bodyLength) {
                return request;
            }
        }
        pollfd entries[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 || (entries[1].revents & (POLLIN | POLLHUP)) != 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const auto count = ::recv(connection, buffer, sizeof buffer, 0);
        // A client that closes early has its partial bytes returned, and serve records them.
        if (count <= 0) {
            return request;
        }
        request.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string requestBody(const std::string& request) {
    const auto headerEnd = request.find("\r\n\r\n");
    return headerEnd == std::string::npos ? std::string() : request.substr(headerEnd + 4);
}

std::string requestHeader(const std::string& request, const std::string& name) {
    // Starting after the first CRLF skips the request line, and the blank line ends the search
    // before the body.
    std::size_t lineStart = request.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        const auto lineEnd = request.find("\r\n", lineStart);
        if (lineEnd == std::string::npos || lineEnd == lineStart) {
            break;
        }
        const auto line = request.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        // The colon must sit exactly at name's length, so `Content-Length-X: 1` never matches
        // `Content-Length`; only spaces after the colon are trimmed.
        if (colon == name.size() && ::strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            const auto valueStart = line.find_first_not_of(' ', colon + 1);
            return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        }
        lineStart = lineEnd;
    }
    return {};
}

}  // namespace intercom::test
