#pragma once
// The DFU control service of an adapter in persistent DFU Peripheral mode: status (1), confirm
// the running image (2), exit to Central with an outcome (3) and reboot staying in DFU (4).
// Requests and acknowledgements are read and built with the protocol's DFU control codec; a
// command with a session id that is not the current one is refused with status 3.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <zv/core/bytes.hpp>

namespace zv::testkit {

class VirtualDfuControl {
 public:
  // The acknowledgement frame of one request frame; none when the adapter drops the link before
  // answering (a command in `disconnect_before_ack`), or for a frame that is no request.
  std::optional<core::Bytes> handle(const core::Bytes& request);

  std::uint8_t mode = 1;
  std::uint8_t phase = 2;
  std::uint8_t outcome = 0;
  std::array<std::uint8_t, 8> session{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  bool image_confirmed = false;
  std::set<std::uint8_t> disconnect_before_ack;
  std::set<std::uint8_t> refuse;  // answered with status 5
  // What the adapter was told: the commands in order, and the outcome code of an exit.
  std::vector<std::uint8_t> commands;
  std::optional<std::uint8_t> exit_outcome;
  int reboots = 0;
};

}  // namespace zv::testkit
