#include <zv/device_ondrel/macro_transfer.hpp>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::device_ondrel::macro_transfer {

namespace om = zv::protocol::ondrel_macro;
namespace ct = zv::protocol::chunked_transfer;

namespace {

std::uint8_t code(MacroSubCommand sub) { return std::to_underlying(sub); }

OndrelDeviceError fault(std::string text) {
  return OndrelDeviceError{.kind = OndrelDeviceError::Kind::InfoParse, .text = std::move(text)};
}

// Each step of a chunked transfer as one macro request, whatever its status.
ct::Exchange<OndrelDeviceError> steps(client::Exchange& exchange, milliseconds limit) {
  return [&exchange, limit](std::uint8_t sub, std::vector<std::uint8_t> params) {
    return client::macro(exchange, sub, std::move(params), limit);
  };
}

OndrelDeviceError transfer_error(ct::Failure<OndrelDeviceError> failure, const Texts& texts) {
  if (auto* carrier = std::get_if<OndrelDeviceError>(&failure)) return std::move(*carrier);
  const auto& f = std::get<ct::Fault>(failure);
  switch (f.kind) {
    case ct::Fault::Kind::refused:
      return OndrelDeviceError::macro_rejected(f.status);
    case ct::Fault::Kind::bad_chunk:
      return fault(
          fmt::format(fmt::runtime(texts.bad_chunk), fmt::arg("offset", f.offset), fmt::arg("length", f.length)));
    case ct::Fault::Kind::short_chunk:
      break;
  }
  return fault(std::string(texts.short_chunk));
}

// One request and the payload of an answer with status 0; another status is the refusal.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> ask(client::Exchange& exchange, MacroSubCommand sub,
                                                             std::vector<std::uint8_t> params, milliseconds limit) {
  auto reply = co_await client::macro(exchange, code(sub), std::move(params), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->status != 0) co_return std::unexpected(OndrelDeviceError::macro_rejected(reply->status));
  co_return std::move(reply->payload);
}

}  // namespace

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(client::Exchange& exchange, milliseconds limit,
                                                                     const Texts& texts) {
  std::vector<std::uint8_t> none;
  auto record = co_await ask(exchange, MacroSubCommand::MACRO_INFO, std::move(none), limit);
  if (!record) co_return std::unexpected(std::move(record.error()));
  auto header = om::parse_macro_header(*record);
  if (!header) co_return std::unexpected(fault(std::string(texts.info_decode) + header.error().message()));
  const std::size_t total = header->total_len;
  const std::size_t chunk = std::min<std::size_t>(header->max_chunk, chunk_limit);
  // No blob is longer than its largest form: a longer length is a faulty info, not hundreds of
  // chunk requests.
  if (total == 0 || total > om::macro_max_size || chunk == 0)
    co_return std::unexpected(
        fault(fmt::format(fmt::runtime(texts.invalid_info), fmt::arg("total_len", total), fmt::arg("chunk", chunk))));
  const auto transfer = steps(exchange, limit);
  auto blob = co_await ct::read_blob(transfer, code(MacroSubCommand::READ_MACRO_CHUNK), total, chunk);
  if (!blob) co_return std::unexpected(transfer_error(std::move(blob.error()), texts));
  auto config = OndrelMacroV1Config::parse(*blob);
  if (!config) co_return std::unexpected(fault(std::string(texts.blob_decode) + config.error().message()));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_macro_config(client::Exchange& exchange,
                                                                            const OndrelMacroV1Config& config,
                                                                            milliseconds limit, const Texts& texts,
                                                                            WritePieces pieces) {
  OndrelMacroV1Config copy = config;
  copy.finalize();
  if (auto valid = copy.validate(); !valid)
    co_return std::unexpected(OndrelDeviceError{.kind = OndrelDeviceError::Kind::FirmwareIncompatible,
                                                .text = std::string(texts.invalid_config) + valid.error().message()});
  std::size_t chunk = chunk_limit;
  if (pieces == WritePieces::adapter_max) {
    // The record need not decode: only its max_chunk byte counts here.
    constexpr std::size_t max_chunk_at = 20;
    std::vector<std::uint8_t> none;
    auto record = co_await client::macro(exchange, code(MacroSubCommand::MACRO_INFO), std::move(none), limit);
    if (!record) co_return std::unexpected(std::move(record.error()));
    if (record->status == 0 && record->payload.size() > max_chunk_at && record->payload[max_chunk_at] != 0)
      chunk = std::min<std::size_t>(record->payload[max_chunk_at], chunk_limit);
  }
  const auto blob = copy.to_bytes();
  const om::OndrelMacroWriteBegin begin{.total_len = static_cast<std::uint16_t>(blob.size()), .crc32 = copy.crc32};
  auto begun = co_await ask(exchange, MacroSubCommand::WRITE_MACRO_BEGIN, begin.to_bytes(), limit);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  const auto transfer = steps(exchange, limit);
  auto sent = co_await ct::write_blob(transfer, code(MacroSubCommand::WRITE_MACRO_CHUNK), blob, chunk);
  if (!sent) co_return std::unexpected(transfer_error(std::move(sent.error()), texts));
  std::vector<std::uint8_t> none;
  co_return co_await ask(exchange, MacroSubCommand::WRITE_MACRO_COMMIT, std::move(none), limit);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> reset_macro_config(client::Exchange& exchange,
                                                                            milliseconds limit) {
  std::vector<std::uint8_t> none;
  co_return co_await ask(exchange, MacroSubCommand::RESET_MACRO, std::move(none), limit);
}

asio::awaitable<std::expected<std::optional<OndrelMacroV1Config>, StoreFailure>> store_macros(
    client::Exchange& exchange, const OndrelMacroV1Config& incoming, Store how, bool readback, milliseconds limit,
    const Texts& texts, WritePieces pieces) {
  OndrelMacroV1Config to_write = incoming;
  if (how == Store::merge) {
    auto current = co_await read_macro_config(exchange, limit, texts);
    if (!current) co_return std::unexpected(StoreFailure{std::move(current.error()), {}});
    auto merged = om::merge_macro_configs(*current, incoming);
    if (!merged) co_return std::unexpected(StoreFailure{std::nullopt, std::move(merged.error())});
    to_write = std::move(*merged);
  }
  auto written = co_await write_macro_config(exchange, to_write, limit, texts, pieces);
  if (!written) co_return std::unexpected(StoreFailure{std::move(written.error()), {}});
  if (!readback) co_return std::optional<OndrelMacroV1Config>{};
  auto back = co_await read_macro_config(exchange, limit, texts);
  if (!back) co_return std::unexpected(StoreFailure{std::move(back.error()), {}});
  co_return std::optional<OndrelMacroV1Config>(std::move(*back));
}

std::string_view refused_text(std::uint8_t sub) {
  using S = MacroSubCommand;
  switch (static_cast<S>(sub)) {
    case S::MACRO_INFO:
      return "Ondrel macro info failed";
    case S::READ_MACRO_CHUNK:
      return "Ondrel macro read chunk failed";
    case S::WRITE_MACRO_BEGIN:
      return "Ondrel macro write begin failed";
    case S::WRITE_MACRO_CHUNK:
      return "Ondrel macro write chunk failed";
    case S::WRITE_MACRO_COMMIT:
      return "Ondrel macro commit failed";
    case S::RESET_MACRO:
      return "Ondrel macro reset failed";
  }
  return "Ondrel macro request failed";
}

std::string status_text(std::uint8_t sub, std::uint8_t status) {
  const char* after = sub == code(MacroSubCommand::WRITE_MACRO_COMMIT)
                          ? "; target_not_implemented means v0.12 firmware executes KBM macros only"
                          : "";
  return fmt::format("{} (status=0x{:02x}){}", refused_text(sub), status, after);
}

std::string failure_text(const OndrelDeviceError& error, const client::RecordingExchange& sent,
                         const client::FailureTexts& texts,
                         std::string (*refused)(std::uint8_t sub, std::uint8_t status)) {
  switch (error.kind) {
    case OndrelDeviceError::Kind::MacroRejected:
      return refused(sent.last_code(), error.macro_status);
    case OndrelDeviceError::Kind::InfoParse:
    case OndrelDeviceError::Kind::FirmwareIncompatible:
      return error.text;
    default:
      return client::text_of(error, sent, texts);
  }
}

}  // namespace zv::device_ondrel::macro_transfer
