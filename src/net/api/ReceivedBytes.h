#pragma once

#include <cstdint>
#include <optional>

namespace intercom::api {

// How many bytes the system has received on TCP socket `socket` so far, read or not; none
// when it cannot tell.
std::optional<std::uint64_t> receivedBytes(int socket);

}  // namespace intercom::api
