#pragma once

#include <cstdint>

namespace intercom::test {

// A TCP connection to `port` on 127.0.0.1 without Nagle's delay, as a client that sends
// small frames wants it; -1 when nothing accepts it.
int connectLoopback(std::uint16_t port);

// A socket listening on a free port of 127.0.0.1 with `backlog`, its port in `port`; -1 when
// none can be had.
int listenLoopback(int backlog, std::uint16_t& port);

}  // namespace intercom::test
