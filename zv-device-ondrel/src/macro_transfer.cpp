#include <zv/device_ondrel/macro_transfer.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace zv::device_ondrel::macro_transfer {

namespace om = zv::protocol::ondrel_macro;

namespace {

void put_u16(std::vector<std::uint8_t>& b, std::size_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

Failure failed(std::string text) { return Failure{std::move(text), std::nullopt}; }

const std::vector<std::uint8_t> no_params;

// The request, and the payload of an answer with status 0.
asio::awaitable<std::expected<std::vector<std::uint8_t>, Failure>> request(const Exchange& exchange, std::uint8_t sub,
                                                                           std::vector<std::uint8_t> params) {
  auto reply = co_await exchange(sub, std::move(params));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->status != 0) co_return std::unexpected(failed(status_text(sub, reply->status)));
  co_return std::move(reply->payload);
}

}  // namespace

std::string status_text(std::uint8_t sub, std::uint8_t status) {
  const char* what = sub == info          ? "Ondrel macro info failed"
                     : sub == read_chunk  ? "Ondrel macro read chunk failed"
                     : sub == write_begin ? "Ondrel macro write begin failed"
                     : sub == write_chunk ? "Ondrel macro write chunk failed"
                     : sub == commit      ? "Ondrel macro commit failed"
                     : sub == reset       ? "Ondrel macro reset failed"
                                          : "Ondrel macro request failed";
  const char* after = sub == commit ? "; target_not_implemented means v0.12 firmware executes KBM macros only" : "";
  return fmt::format("{} (status=0x{:02x}){}", what, status, after);
}

asio::awaitable<std::expected<om::OndrelMacroV1Config, Failure>> read_config(const Exchange& exchange,
                                                                             const Texts& texts) {
  auto record = co_await request(exchange, info, no_params);
  if (!record) co_return std::unexpected(std::move(record.error()));
  auto header = om::parse_macro_header(*record);
  if (!header) co_return std::unexpected(failed(texts.info_decode + header.error().message()));
  const std::size_t total = header->total_len;
  const std::size_t chunk = std::min<std::size_t>(header->max_chunk, chunk_limit);
  if (total == 0 || total > om::macro_max_size || chunk == 0)
    co_return std::unexpected(
        failed(fmt::format("invalid Ondrel macro info: total_len={} max_chunk={}", total, chunk)));
  std::vector<std::uint8_t> blob(total, 0);
  for (std::size_t offset = 0; offset < total;) {
    const std::size_t len = std::min(chunk, total - offset);
    std::vector<std::uint8_t> params;
    put_u16(params, offset);
    params.push_back(static_cast<std::uint8_t>(len));
    auto part = co_await request(exchange, read_chunk, std::move(params));
    if (!part) co_return std::unexpected(std::move(part.error()));
    if (part->size() < 3) co_return std::unexpected(failed("short Ondrel macro chunk"));
    const std::size_t echo_offset = (*part)[0] | ((*part)[1] << 8);
    const std::size_t echo_len = (*part)[2];
    if (echo_offset != offset || echo_len != len || part->size() < len + 3)
      co_return std::unexpected(failed(fmt::format("{}offset={} len={}", texts.bad_chunk, echo_offset, echo_len)));
    std::copy_n(part->begin() + 3, len, blob.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += len;
  }
  auto config = om::OndrelMacroV1Config::parse(blob);
  if (!config) co_return std::unexpected(failed(texts.blob_decode + config.error().message()));
  co_return std::move(*config);
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, Failure>> write_config(const Exchange& exchange,
                                                                                const om::OndrelMacroV1Config& config,
                                                                                const Texts& texts) {
  om::OndrelMacroV1Config copy = config;
  copy.finalize();
  if (auto valid = copy.validate(); !valid)
    co_return std::unexpected(failed(texts.invalid_config + valid.error().message()));
  const auto blob = copy.to_bytes();
  std::vector<std::uint8_t> begin;
  put_u16(begin, blob.size());
  for (int i = 0; i < 4; ++i) begin.push_back(static_cast<std::uint8_t>(copy.crc32 >> (8 * i)));
  auto begun = co_await request(exchange, write_begin, std::move(begin));
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  for (std::size_t offset = 0; offset < blob.size(); offset += chunk_limit) {
    const std::size_t len = std::min(chunk_limit, blob.size() - offset);
    std::vector<std::uint8_t> piece;
    put_u16(piece, offset);
    piece.insert(piece.end(), blob.begin() + static_cast<std::ptrdiff_t>(offset),
                 blob.begin() + static_cast<std::ptrdiff_t>(offset + len));
    auto sent = co_await request(exchange, write_chunk, std::move(piece));
    if (!sent) co_return std::unexpected(std::move(sent.error()));
  }
  co_return co_await request(exchange, commit, no_params);
}

}  // namespace zv::device_ondrel::macro_transfer
