#include "jc2_exchange.hpp"

#include <zv/device_ondrel/ble_host.hpp>

namespace zv::cli::commands::ble::session {

namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;

namespace {

constexpr adapter::FailureTexts jc2_request_texts{.unsendable = "JC2 params too long",
                                              .timed_out = "timeout waiting for JC2 ACK (sub=0x{code:02x})",
                                              .closed = "info_rx channel closed"};

asio::awaitable<ExchangeResult<Jc2Reply>> ask_jc2(const PeripheralHandle& p, std::uint8_t sub,
                                                  std::span<const std::uint8_t> params,
                                                  std::chrono::milliseconds timeout,
                                                  std::optional<std::chrono::milliseconds> subscribe_bound) {
  bh::PeripheralExchange exchange(p, {.subscribe_bound = subscribe_bound});
  const adapter::Request request{
      .channel = adapter::Channel::jc2, .code = sub, .params = std::vector<std::uint8_t>(params.begin(), params.end())};
  auto reply = co_await exchange.request(request, timeout);
  if (!reply) co_return std::unexpected(adapter::text_of(reply.error(), request, timeout, jc2_request_texts));
  co_return std::move(*reply);
}

}  // namespace

std::string jc2_failure_text(const zv::device_ondrel::OndrelDeviceError& error, const adapter::RecordingExchange& sent) {
  return adapter::text_of(error, sent, jc2_request_texts);
}

asio::awaitable<ExchangeResult<Jc2Reply>> jc2_request_no_wait(const PeripheralHandle& p, std::uint8_t sub,
                                                              std::span<const std::uint8_t> params,
                                                              std::chrono::milliseconds timeout) {
  return ask_jc2(p, sub, params, timeout, std::nullopt);
}

asio::awaitable<ExchangeResult<Jc2Reply>> jc2_request(const PeripheralHandle& p, std::uint8_t sub,
                                                      std::span<const std::uint8_t> params,
                                                      std::chrono::milliseconds timeout,
                                                      std::chrono::milliseconds subscribe_bound) {
  return ask_jc2(p, sub, params, timeout, subscribe_bound);
}

}  // namespace zv::cli::commands::ble::session
