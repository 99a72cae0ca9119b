#include <zv/device_ondrel/usb_macro.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace zv::device_ondrel::usb_control {

namespace om = zv::protocol::ondrel_macro;
namespace ou = zv::protocol::ondrel_usb;

namespace {

OndrelDeviceError info_parse(std::string message) {
  return OndrelDeviceError{.kind = OndrelDeviceError::Kind::InfoParse, .text = std::move(message)};
}

void put_u16(std::vector<std::uint8_t>& b, std::size_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

asio::awaitable<DeviceResult<OndrelUsbFrame>> macro_transact(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                             std::vector<std::uint8_t> payload) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, UsbMessageKind::MacroControl, std::move(payload));
  if (!seq) co_return std::unexpected(seq.error());
  auto is_ack = [](const OndrelUsbFrame& f) { return f.kind == UsbMessageKind::Ack; };
  co_return co_await wait_reply(client, rx, *seq, limit, is_ack);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> macro_query(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit,
                                                                     std::vector<std::uint8_t> payload) {
  auto ack = co_await macro_transact(client, limit, std::move(payload));
  if (!ack) co_return std::unexpected(ack.error());
  co_return std::move(ack->payload);
}

asio::awaitable<DeviceResult<UsbMessageKind>> check_macro_response_kind(UsbControlClient& client,
                                                                        std::chrono::nanoseconds limit,
                                                                        std::vector<std::uint8_t> payload) {
  auto ack = co_await macro_transact(client, limit, std::move(payload));
  if (!ack) co_return std::unexpected(ack.error());
  auto kind = ou::parse_ack_payload(ack->payload);
  co_return kind ? *kind : UsbMessageKind::MacroControl;
}

asio::awaitable<DeviceResult<om::OndrelMacroV1Config>> read_macro_config(UsbControlClient& client,
                                                                         std::chrono::nanoseconds limit) {
  std::vector<std::uint8_t> info_request{macro_info};
  auto reply = co_await macro_query(client, limit, std::move(info_request));
  if (!reply) co_return std::unexpected(reply.error());
  auto info = om::parse_macro_header(*reply);
  if (!info) co_return std::unexpected(info_parse("invalid Ondrel macro info: " + info.error().message()));
  const std::size_t total = info->total_len;
  const std::size_t chunk = std::min<std::size_t>(info->max_chunk, macro_chunk_limit);
  if (chunk == 0)
    co_return std::unexpected(info_parse(fmt::format("invalid Ondrel macro info: total_len={} max_chunk={}", total, chunk)));
  std::vector<std::uint8_t> blob(total, 0);
  for (std::size_t offset = 0; offset < total;) {
    const std::size_t len = std::min(chunk, total - offset);
    std::vector<std::uint8_t> request{macro_read_chunk};
    put_u16(request, offset);
    request.push_back(static_cast<std::uint8_t>(len));
    auto part = co_await macro_query(client, limit, std::move(request));
    if (!part) co_return std::unexpected(part.error());
    if (part->size() < 3) co_return std::unexpected(info_parse("short Ondrel macro chunk"));
    const std::size_t echo_offset = (*part)[0] | ((*part)[1] << 8);
    const std::size_t echo_len = (*part)[2];
    if (echo_offset != offset || echo_len != len || part->size() < len + 3)
      co_return std::unexpected(
          info_parse(fmt::format("bad Ondrel macro chunk: offset={} len={}", echo_offset, echo_len)));
    std::copy_n(part->begin() + 3, len, blob.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += len;
  }
  auto config = om::OndrelMacroV1Config::parse(blob);
  if (!config) co_return std::unexpected(info_parse("invalid Ondrel macro config: " + config.error().message()));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit,
                                                                 const om::OndrelMacroV1Config& config) {
  om::OndrelMacroV1Config copy = config;
  copy.finalize();
  if (auto valid = copy.validate(); !valid)
    co_return std::unexpected(info_parse("invalid Ondrel macro config: " + valid.error().message()));
  const auto blob = copy.to_bytes();
  std::vector<std::uint8_t> begin{macro_write_begin};
  put_u16(begin, blob.size());
  for (int i = 0; i < 4; ++i) begin.push_back(static_cast<std::uint8_t>(copy.crc32 >> (8 * i)));
  auto begun = co_await check_macro_response_kind(client, limit, std::move(begin));
  if (!begun) co_return std::unexpected(begun.error());
  for (std::size_t offset = 0; offset < blob.size(); offset += macro_chunk_limit) {
    const std::size_t len = std::min(macro_chunk_limit, blob.size() - offset);
    std::vector<std::uint8_t> piece{macro_write_chunk};
    put_u16(piece, offset);
    piece.insert(piece.end(), blob.begin() + static_cast<std::ptrdiff_t>(offset),
                 blob.begin() + static_cast<std::ptrdiff_t>(offset + len));
    auto sent = co_await check_macro_response_kind(client, limit, std::move(piece));
    if (!sent) co_return std::unexpected(sent.error());
  }
  std::vector<std::uint8_t> commit{macro_commit};
  co_return co_await check_macro_response_kind(client, limit, std::move(commit));
}

}  // namespace zv::device_ondrel::usb_control
