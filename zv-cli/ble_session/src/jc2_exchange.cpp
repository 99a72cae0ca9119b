#include "jc2_exchange.hpp"

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/ble/ble/constants.hpp>
#include <zv/core/async.hpp>

namespace zv::cli::commands::ble::session {

namespace o = zv::ble::ble::ondrel;
namespace pw = zv::ble::ble::peripheral_winrt;
namespace k = zv::ble::ble::constants;

asio::awaitable<ExchangeResult<Jc2Reply>> jc2_request_no_wait(const PeripheralHandle& p, std::uint8_t sub,
                                                              std::span<const std::uint8_t> params,
                                                              std::chrono::milliseconds timeout) {
  auto frame = o::encode_jc2_request(sub, params);
  if (!frame) co_return std::unexpected(std::string("JC2 params too long"));
  auto rx = p.subscribe_info_rx();
  auto sent = co_await pw::notify_info_tx(p, std::move(*frame));
  if (!sent) co_return std::unexpected(sent.error().message());
  const auto deadline = core::saturating_deadline(timeout);
  for (;;) {
    auto r = co_await recv_until(rx, deadline);
    if (std::holds_alternative<Lagged>(r)) continue;
    if (std::holds_alternative<TimedOut>(r))
      co_return std::unexpected(fmt::format("timeout waiting for JC2 ACK (sub=0x{:02x})", sub));
    if (std::holds_alternative<Closed>(r)) co_return std::unexpected(std::string("info_rx channel closed"));
    auto ack = o::decode_jc2_ack(std::get<core::Bytes>(r));
    if (ack && ack->subcmd == sub) co_return Jc2Reply{ack->status, std::move(ack->payload)};
  }
}

asio::awaitable<ExchangeResult<Jc2Reply>> jc2_request(const PeripheralHandle& p, std::uint8_t sub,
                                                      std::span<const std::uint8_t> params,
                                                      std::chrono::milliseconds timeout,
                                                      std::chrono::milliseconds subscribe_bound) {
  if (!p.is_subscribed(k::info_tx_char_uuid())) {
    auto events = p.subscribe_events();
    const auto deadline = core::saturating_deadline(subscribe_bound);
    while (!p.is_subscribed(k::info_tx_char_uuid())) {
      auto r = co_await recv_until(events, deadline);
      if (std::holds_alternative<TimedOut>(r) || std::holds_alternative<Closed>(r)) break;
    }
  }
  co_return co_await jc2_request_no_wait(p, sub, params, timeout);
}

}  // namespace zv::cli::commands::ble::session
