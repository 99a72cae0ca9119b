#include <zv/device_ondrel/macro_transfer.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace zv::device_ondrel::macro_transfer {

namespace om = zv::protocol::ondrel_macro;
namespace ct = zv::protocol::chunked_transfer;

namespace {

Failure failed(std::string text) { return Failure{std::move(text), std::nullopt}; }

Failure worded(ct::Failure<Failure> failure, const Texts& texts) {
  if (auto* carrier = std::get_if<Failure>(&failure)) return std::move(*carrier);
  const auto& f = std::get<ct::Fault>(failure);
  switch (f.kind) {
    case ct::Fault::Kind::refused:
      return failed(texts.refused(f.sub, f.status));
    case ct::Fault::Kind::short_chunk:
      return failed("short Ondrel macro chunk");
    case ct::Fault::Kind::bad_chunk:
      return failed(fmt::format("{}offset={} len={}", texts.bad_chunk, f.offset, f.length));
  }
  return failed(std::string(texts.bad_chunk));
}

// The request, and the payload of an answer with status 0.
asio::awaitable<std::expected<std::vector<std::uint8_t>, Failure>> request(const Exchange& exchange, std::uint8_t sub,
                                                                           std::vector<std::uint8_t> params,
                                                                           const Texts& texts) {
  auto reply = co_await ct::checked(exchange, sub, std::move(params));
  if (!reply) co_return std::unexpected(worded(std::move(reply.error()), texts));
  co_return std::move(reply->payload);
}

}  // namespace

std::string_view failed_text(std::uint8_t sub) {
  return sub == info          ? "Ondrel macro info failed"
         : sub == read_chunk  ? "Ondrel macro read chunk failed"
         : sub == write_begin ? "Ondrel macro write begin failed"
         : sub == write_chunk ? "Ondrel macro write chunk failed"
         : sub == commit      ? "Ondrel macro commit failed"
         : sub == reset       ? "Ondrel macro reset failed"
                              : "Ondrel macro request failed";
}

std::string status_text(std::uint8_t sub, std::uint8_t status) {
  const char* after = sub == commit ? "; target_not_implemented means v0.12 firmware executes KBM macros only" : "";
  return fmt::format("{} (status=0x{:02x}){}", failed_text(sub), status, after);
}

Exchange steps(client::Exchange& exchange, std::chrono::milliseconds limit, const client::FailureTexts* texts) {
  return [&exchange, limit, texts](std::uint8_t sub,
                                   std::vector<std::uint8_t> params) -> asio::awaitable<std::expected<Reply, Failure>> {
    const client::Request request{.channel = client::Channel::macro, .code = sub, .params = std::move(params)};
    auto reply = co_await exchange.request(request, limit);
    if (!reply) {
      auto text = texts ? client::text_of(reply.error(), request, limit, *texts) : reply.error().message();
      co_return std::unexpected(Failure{std::move(text), std::move(reply.error())});
    }
    co_return std::move(*reply);
  };
}

asio::awaitable<std::expected<om::OndrelMacroV1Config, Failure>> read_config(const Exchange& exchange,
                                                                             const Texts& texts) {
  auto record = co_await request(exchange, info, {}, texts);
  if (!record) co_return std::unexpected(std::move(record.error()));
  auto header = om::parse_macro_header(*record);
  if (!header) co_return std::unexpected(failed(std::string(texts.info_decode) + header.error().message()));
  const std::size_t total = header->total_len;
  const std::size_t chunk = std::min<std::size_t>(header->max_chunk, chunk_limit);
  if (total == 0 || total > om::macro_max_size || chunk == 0)
    co_return std::unexpected(
        failed(fmt::format("invalid Ondrel macro info: total_len={} max_chunk={}", total, chunk)));
  auto blob = co_await ct::read_blob(exchange, read_chunk, total, chunk);
  if (!blob) co_return std::unexpected(worded(std::move(blob.error()), texts));
  auto config = om::OndrelMacroV1Config::parse(*blob);
  if (!config) co_return std::unexpected(failed(std::string(texts.blob_decode) + config.error().message()));
  co_return std::move(*config);
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, Failure>> write_config(const Exchange& exchange,
                                                                                const om::OndrelMacroV1Config& config,
                                                                                const Texts& texts,
                                                                                bool fit_adapter_chunk) {
  om::OndrelMacroV1Config copy = config;
  copy.finalize();
  if (auto valid = copy.validate(); !valid)
    co_return std::unexpected(Failure{std::string(texts.invalid_config) + valid.error().message(), std::nullopt, true});
  std::size_t chunk = chunk_limit;
  if (fit_adapter_chunk) {
    // The record need not decode: only its max_chunk byte counts here.
    constexpr std::size_t max_chunk_at = 20;
    auto record = co_await exchange(info, {});
    if (!record) co_return std::unexpected(std::move(record.error()));
    if (record->status == 0 && record->payload.size() > max_chunk_at && record->payload[max_chunk_at] != 0)
      chunk = std::min<std::size_t>(record->payload[max_chunk_at], chunk_limit);
  }
  const auto blob = copy.to_bytes();
  const om::OndrelMacroWriteBegin begin{.total_len = static_cast<std::uint16_t>(blob.size()), .crc32 = copy.crc32};
  auto begun = co_await request(exchange, write_begin, begin.to_bytes(), texts);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  auto sent = co_await ct::write_blob(exchange, write_chunk, blob, chunk);
  if (!sent) co_return std::unexpected(worded(std::move(sent.error()), texts));
  co_return co_await request(exchange, commit, {}, texts);
}

asio::awaitable<std::expected<void, Failure>> reset_config(const Exchange& exchange, const Texts& texts) {
  auto done = co_await request(exchange, reset, {}, texts);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return std::expected<void, Failure>{};
}

}  // namespace zv::device_ondrel::macro_transfer
