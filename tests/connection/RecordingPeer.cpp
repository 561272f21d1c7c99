/*
 * Acts as a loopback peer that records what a client sends. The constructor listens with a backlog
 * of 8 and starts a thread that polls a wake pipe, the listener and the current client. Each new
 * connection replaces the previous one, gets its own raw byte buffer and a fresh FrameReader.
 * Received bytes are stored raw and parsed into frames tagged with the connection number and
 * arrival time. All of this state is guarded by mutex_, and each change notifies changed_ so that
 * waitUntil can wake.
 */
#include "RecordingPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LoopbackSocket.h"
#include "net/signalling/FrameReader.h"

namespace intercom::test {

RecordingPeer::RecordingPeer() {
    listener_ = listenLoopback(8, port_);
    // If listening or the pipe fails, no thread starts, and the destructor then skips the join.
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

RecordingPeer::~RecordingPeer() {
    if (thread_.joinable()) {
        // Closing the pipe's write end wakes the peer's thread, and unlike a write cannot fail.
        ::close(wake_[1]);
        wake_[1] = -1;
        thread_.join();
    }
    // wake_[1] is already -1 after a join, so it is not closed twice.
    for (const int fd : {listener_, wake_[0], wake_[1], client_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

int RecordingPeer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<RecordingPeer::Received> RecordingPeer::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<Frame> RecordingPeer::framesOf(Message type) const {
    std::vector<Frame> found;
    // Works on the copy returned by frames(), so moving frames out leaves the recorded ones
    // intact.
    for (Received& received : frames()) {
        if (received.frame.type == type) {
            found.push_back(std::move(received.frame));
        }
    }
    return found;
}

Bytes RecordingPeer::raw(int connection) const {
    std::lock_guard lock(mutex_);
    // Connection numbers start at 1, so raw(1) is the first connection's buffer. 0 or an unknown
    // number gives empty bytes.
    return connection >= 1 && connection <= static_cast<int>(raw_.size()) ? raw_[connection - 1]
                                                                          : Bytes();
}

bool RecordingPeer::waitUntil(const std::function<bool(const std::vector<Received>&)>& done,
                              std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate sees frames_ under the lock. The call returns false if the limit passes first.
    return changed_.wait_for(lock, limit, [&] { return done(frames_); });
}

void RecordingPeer::send(const Bytes& bytes, bool byteByByte) {
    // Under the lock, so that the connection cannot close and its number go to the next one
    // while the bytes go out.
    std::lock_guard lock(mutex_);
    // A step of the whole size sends everything in one call. A step of 1 sends byte by byte.
    const std::size_t step = byteByByte ? 1 : bytes.size();
    for (std::size_t offset = 0; client_ >= 0 && offset < bytes.size(); offset += step) {
        (void)::send(client_, bytes.data() + offset, std::min(step, bytes.size() - offset),
                     MSG_NOSIGNAL);
        if (byteByByte) {
            // Apart in time, so that the client's reads really see one byte each.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Uses shutdown rather than close, so serve's recv sees the end and releases client_ itself.
void RecordingPeer::drop() {
    std::lock_guard lock(mutex_);
    if (client_ >= 0) {
        ::shutdown(client_, SHUT_RDWR);
    }
}

void RecordingPeer::serve() {
    FrameReader reader;
    while (true) {
        int client = -1;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock, so poll runs without holding it and send, drop and frames are
            // not blocked.
            client = client_;
        }
        pollfd entries[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {client, POLLIN, 0}};
        // With no client, only two entries are polled, leaving out the fd of -1. A failed poll is
        // retried.
        if (::poll(entries, client >= 0 ? 3 : 2, -1) < 0) {
            continue;
        }
        // Closing the pipe's write end makes its read end report, which ends the thread.
        if (entries[0].revents != 0) {
            return;
        }
        // An accept goes back to poll, so the next read uses the new client's fd.
        if (entries[1].revents != 0) {
            const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                std::lock_guard lock(mutex_);
                if (client_ >= 0) {
                    ::close(client_);
                }
                client_ = accepted;
                ++connections_;
                raw_.emplace_back();
                reader = FrameReader();
                changed_.notify_all();
            }
            continue;
        }
        if (client >= 0 && entries[2].revents != 0) {
            std::uint8_t chunk[4096];
            const auto size = ::recv(client, chunk, sizeof chunk, 0);
            std::lock_guard lock(mutex_);
            // End of stream or an error closes the connection. Frames already recorded are kept.
            if (size <= 0) {
                ::close(client_);
                client_ = -1;
            } else {
                // All frames parsed from one chunk share this timestamp.
                const auto now = Clock::now();
                raw_.back().insert(raw_.back().end(), chunk, chunk + size);
                reader.append(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(size)));
                while (auto frame = reader.next()) {
                    frames_.push_back({connections_, now, std::move(*frame)});
                }
            }
            changed_.notify_all();
        }
    }
}

}  // namespace intercom::test
