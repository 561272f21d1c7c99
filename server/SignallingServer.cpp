/*
 * Runs the signalling hub and its TCP listener on one network thread. The constructor makes the
 * listener wrap each accepted socket in a Session and hand it to the hub. `start` binds the port,
 * then runs `io_` on `thread_`. `stop` posts the closing of the listener and every session to that
 * loop, then joins the thread. `push` posts its work to the loop and waits for the result.
 */
#include "server/SignallingServer.h"

#include <asio/post.hpp>
#include <future>
#include <memory>

namespace intercom::server {

SignallingServer::SignallingServer(ServerState& state)
    : hub_(state),
      listener_(
          io_.get_executor(), [this] { return io_.get_executor(); },
          [this](asio::ip::tcp::socket socket) {
              hub_.opened(std::make_shared<Session>(std::move(socket), hub_));
          }) {}

SignallingServer::~SignallingServer() {
    stop();
}

std::optional<std::uint16_t> SignallingServer::start(const std::string& host, std::uint16_t port,
                                                     std::error_code& error) {
    const auto bound = listener_.open(host, port, error);
    if (!bound) {
        return std::nullopt;
    }
    // The thread starts only after the bind succeeds, and `running_` is set only after that.
    thread_ = std::thread([this] { io_.run(); });
    const std::lock_guard lock(lifecycle_);
    running_ = true;
    return bound;
}

void SignallingServer::stop() {
    {
        const std::lock_guard lock(lifecycle_);
        if (!running_) {
            return;
        }
        running_ = false;
        // Closing runs on the network thread because the hub belongs to it.
        asio::post(io_, [this] {
            listener_.close();
            hub_.closeAll();
            io_.stop();
        });
    }
    // The join happens outside the lock, so a `push` can still take the lock and see `running_`
    // false instead of blocking.
    thread_.join();
}

bool SignallingServer::push(std::int64_t userId, std::span<const std::uint8_t> frame) {
    // The hub belongs to the network thread, so the push is done there and waited for.
    std::packaged_task<bool()> task([this, userId, frame = Bytes(frame.begin(), frame.end())] {
        return hub_.push(userId, frame);
    });
    auto sent = task.get_future();
    {
        const std::lock_guard lock(lifecycle_);
        if (!running_) {
            // A task that is not posted would never set its future, so the function returns here.
            return false;
        }
        asio::post(io_, std::move(task));
    }
    // Blocks until the network thread has run the push.
    return sent.get();
}

}  // namespace intercom::server
