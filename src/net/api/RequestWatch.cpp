#include "net/api/RequestWatch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/api/ReceivedBytes.h"

namespace intercom::api {

namespace {

// Often enough that a reply sent as fast as loopback carries it cannot run far past the
// bound before it is cut.
constexpr auto kCheckInterval = std::chrono::milliseconds(10);

}  // namespace

std::string spokenLength(std::chrono::milliseconds length) {
    return length.count() % 1000 == 0 ? std::to_string(length.count() / 1000) + " s"
                                      : std::to_string(length.count()) + " ms";
}

RequestWatch::RequestWatch(std::chrono::milliseconds whole, std::size_t replyBytes)
    : deadline_(dispatch::Clock::now() + whole),
      whole_(whole),
      replyBytes_(replyBytes),
      timer_(dispatch::TimerSource::create()) {
    timer_->schedule(dispatch::Clock::now() + kCheckInterval, kCheckInterval,
                     dispatch::Duration::zero());
    // The timer is cancelled, and waits for a running check, before this object goes.
    timer_->setEventHandler([this] { check(); });
    timer_->resume();
}

RequestWatch::~RequestWatch() {
    timer_->cancel();
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void RequestWatch::adopt(int socket) {
    const int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) {
        ::close(socket_);
    }
    socket_ = duplicate;
    if (!reason_.empty() && socket_ >= 0) {
        ::shutdown(socket_, SHUT_RDWR);
    }
}

void RequestWatch::headersDone() {
    {
        std::lock_guard lock(mutex_);
        headersDone_ = true;
    }
    // The body's reader counts from here, so only the whole time is left to watch: one tick at
    // its end rather than one every few milliseconds on the queue that carries the voice.
    timer_->schedule(deadline_, dispatch::Duration::zero(), dispatch::Duration::zero());
}

std::string RequestWatch::reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

void RequestWatch::check() {
    std::lock_guard lock(mutex_);
    if (!reason_.empty()) {
        return;
    }
    if (dispatch::Clock::now() >= deadline_) {
        cutLocked("timed out: no whole reply within " + spokenLength(whole_));
        return;
    }
    if (headersDone_ || socket_ < 0) {
        return;
    }
    if (const auto received = receivedBytes(socket_); received && *received > replyBytes_) {
        cutLocked("reply too large: its headers ran past " + std::to_string(replyBytes_) +
                  " bytes");
    }
}

void RequestWatch::cutLocked(std::string why) {
    reason_ = std::move(why);
    if (socket_ >= 0) {
        ::shutdown(socket_, SHUT_RDWR);
    }
}

}  // namespace intercom::api
