/*
 * Holds a client's connect to a loopback listener by filling the listener's accept queue with
 * connects of its own that are never accepted, then relays one connection to an upstream port. The
 * constructor opens the listener and a wake pipe and records each filler's local port. `release`
 * closes the fillers and starts a thread running `relay`, which accepts connections, drops those
 * from a recorded filler port and takes the first other one as the client. It then connects
 * upstream and copies bytes both ways through `pass`, which keeps the client's bytes under
 * `mutex_` so that `typesFromClient` can parse them from another thread.
 */
#include "HeldRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "LoopbackSocket.h"
#include "net/signalling/FrameReader.h"

namespace intercom::test {

namespace {

// Returns 0 when `getsockname` fails, so a failed lookup records port 0.
std::uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0
               ? ntohs(address.sin_port)
               : 0;
}

}  // namespace

HeldRelay::HeldRelay(std::uint16_t upstreamPort) : upstreamPort_(upstreamPort) {
    listener_ = listenLoopback(0, port_);
    // On failure no fillers are made; the destructor closes only descriptors that are not
    // negative.
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // More than the queue takes, so that it is full whatever the kernel counts.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(filler);
        // A loopback connection's peer port is the filler's local port, which is how `relay` tells
        // a queued filler from the client.
        fillerPorts_.push_back(localPort(filler));
    }
}

HeldRelay::~HeldRelay() {
    if (thread_.joinable()) {
        // The relay's poll sees the pipe's end as readable: a close, unlike a write, cannot fail.
        ::close(std::exchange(wake_[1], -1));
        thread_.join();
    }
    for (const int fd : fillers_) {
        ::close(fd);
    }
    for (const int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void HeldRelay::release() {
    // The fillers' own retries stop, and those already queued are taken and dropped below.
    for (const int fd : fillers_) {
        ::close(fd);
    }
    fillers_.clear();
    // Must run at most once: assigning to a joinable `std::thread` calls `std::terminate`.
    thread_ = std::thread([this] { relay(); });
}

std::vector<Message> HeldRelay::typesFromClient() const {
    FrameReader reader;
    {
        std::lock_guard lock(mutex_);
        // Only the copy is taken under the lock; the frames are parsed outside it.
        reader.append(fromClient_);
    }
    std::vector<Message> types;
    while (auto frame = reader.next()) {
        types.push_back(frame->type);
    }
    return types;
}

void HeldRelay::relay() {
    int client = -1;
    while (client < 0) {
        pollfd entries[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        // A failed poll, such as one cut short by a signal, is simply retried.
        if (::poll(entries, 2, -1) < 0) {
            continue;
        }
        // Any event on the pipe's read end, including the hang-up from closing its write end, ends
        // the relay.
        if (entries[0].revents != 0) {
            return;
        }
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int accepted =
            ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (accepted < 0) {
            continue;
        }
        if (std::find(fillerPorts_.begin(), fillerPorts_.end(), ntohs(peer.sin_port)) !=
            fillerPorts_.end()) {
            ::close(accepted);
        } else {
            client = accepted;
        }
    }
    // If the upstream connect fails, the copy loop is skipped and the client is closed.
    const int upstream = connectLoopback(upstreamPort_);
    while (upstream >= 0) {
        pollfd entries[3] = {{wake_[0], POLLIN, 0}, {client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(entries, 3, -1) < 0) {
            continue;
        }
        // The wake pipe is checked first. A finished or failed copy in either direction ends the
        // whole relay.
        if (entries[0].revents != 0 || (entries[1].revents != 0 && !pass(client, upstream, true)) ||
            (entries[2].revents != 0 && !pass(upstream, client, false))) {
            break;
        }
    }
    ::close(client);
    if (upstream >= 0) {
        ::close(upstream);
    }
}

bool HeldRelay::pass(int from, int to, bool fromClient) {
    std::uint8_t chunk[4096];
    const auto size = ::recv(from, chunk, sizeof chunk, 0);
    // 0 means the sender closed; below 0 is an error.
    if (size <= 0) {
        return false;
    }
    if (fromClient) {
        std::lock_guard lock(mutex_);
        // The bytes are kept before the send, so they are recorded even if forwarding fails.
        fromClient_.insert(fromClient_.end(), chunk, chunk + size);
    }
    // A partial send counts as failure and ends the relay.
    return ::send(to, chunk, static_cast<std::size_t>(size), MSG_NOSIGNAL) == size;
}

}  // namespace intercom::test
