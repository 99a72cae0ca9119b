#include <zv/ble/ble/jc2_exchange.hpp>

#include <zv/core/async.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::ble::ble::jc2_exchange {

std::chrono::milliseconds jc2_ack_timeout(std::uint8_t sub_command) {
  using std::chrono::milliseconds;
  switch (sub_command) {
    case 0:  // deactivate
    case 4:  // disconnect
      return milliseconds(1000);
    case 1:  // activate: the controllers may need a moment to come up
      return milliseconds(2000);
    case 7:
    case 8:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:  // mapping tables
      return milliseconds(3000);
    default:
      return milliseconds(500);
  }
}

std::uint8_t jc2_state_byte(std::span<const std::uint8_t> payload) {
  return !payload.empty() && payload[0] < 8 ? payload[0] : 0xFF;
}

std::string_view jc2_state_name(std::uint8_t state) { return protocol::jc2::state_display_name(state); }

namespace {

asio::awaitable<std::expected<ondrel::Jc2Ack, AckWaitError>> first_ack(core::BroadcastReceiver<core::Bytes>& rx,
                                                                       std::uint8_t sub_command) {
  for (;;) {
    auto frame = co_await rx.recv();
    if (!frame) co_return std::unexpected(AckWaitError::closed);
    auto ack = ondrel::decode_jc2_ack(*frame);
    if (ack && ack->subcmd == sub_command) co_return std::move(*ack);
  }
}

}  // namespace

asio::awaitable<std::expected<ondrel::Jc2Ack, AckWaitError>> wait_jc2_ack(core::BroadcastReceiver<core::Bytes>& rx,
                                                                          std::uint8_t sub_command,
                                                                          std::chrono::milliseconds timeout) {
  // A frame already waiting is looked at even with a zero bound.
  for (;;) {
    auto ready = rx.try_recv();
    if (!ready) {
      if (ready.error().kind == core::BroadcastError::Kind::empty) break;
      co_return std::unexpected(AckWaitError::closed);
    }
    auto ack = ondrel::decode_jc2_ack(*ready);
    if (ack && ack->subcmd == sub_command) co_return std::move(*ack);
  }
  co_return co_await core::with_timeout(first_ack(rx, sub_command), timeout, AckWaitError::timed_out);
}

}  // namespace zv::ble::ble::jc2_exchange
