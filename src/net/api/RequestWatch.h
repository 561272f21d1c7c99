#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/TimerSource.h"

namespace intercom::api {

// Keeps one HTTP request within its bounds while the HTTP client blocks in it: the whole
// request may take `whole`, and no more than `replyBytes` may arrive before the reply's
// headers are complete (after that, the body's reader counts). Past either, the watch shuts
// the request's socket, which fails the client's next read, and keeps the reason. It works on
// a duplicate of the socket's descriptor, so that it never touches a descriptor the client has
// closed and the system has given to something else.
class RequestWatch {
  public:
    RequestWatch(std::chrono::milliseconds whole, std::size_t replyBytes);
    ~RequestWatch();
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    // The socket the client has just made for the request.
    void adopt(int socket);
    // The reply's headers are complete.
    void headersDone();
    // Empty while the request is within its bounds; else why it was cut short.
    std::string reason() const;

  private:
    void check();
    // Under the lock: ends the request with `why`.
    void cutLocked(std::string why);

    const dispatch::Clock::time_point deadline_;
    const std::chrono::milliseconds whole_;
    const std::size_t replyBytes_;
    mutable std::mutex mutex_;
    int socket_ = -1;
    bool headersDone_ = false;
    std::string reason_;
    std::shared_ptr<dispatch::TimerSource> timer_;
};

// A limit as the log says it: "5 s", or "250 ms" when it is no whole number of seconds.
std::string spokenLength(std::chrono::milliseconds length);

}  // namespace intercom::api
