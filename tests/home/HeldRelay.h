#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "net/signalling/Message.h"
#include "platform/Bytes.h"

namespace intercom::test {

// A loopback listener that holds a client's connect until `release`, then relays the one
// connection it takes to `upstreamPort` both ways and keeps what the client wrote. It holds
// by keeping its accept queue full: the kernel leaves the client's handshake unanswered, as
// after a lost packet, and the client's own retry gets through once the queue has room.
class HeldRelay {
  public:
    explicit HeldRelay(std::uint16_t upstreamPort);
    ~HeldRelay();
    HeldRelay(const HeldRelay&) = delete;
    HeldRelay& operator=(const HeldRelay&) = delete;

    std::uint16_t port() const { return port_; }
    // Makes room in the queue and starts relaying the first connection that is not one of
    // the relay's own fillers.
    void release();
    // The types of the frames the client wrote, in order.
    std::vector<Message> typesFromClient() const;

  private:
    void relay();
    // Copies what one end has for the other; false once that end is done.
    bool pass(int from, int to, bool fromClient);

    const std::uint16_t upstreamPort_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
    std::vector<std::uint16_t> fillerPorts_;
    mutable std::mutex mutex_;
    Bytes fromClient_;
    std::thread thread_;
};

}  // namespace intercom::test
