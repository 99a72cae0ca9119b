#pragma once
// `ble control status|capabilities|mode|reboot`: one request and its acknowledgement on the
// INFO channel, with the host as the GATT peripheral the adapter connects to.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble/access.hpp>

namespace zv::cli::commands::ble::control {

// The text line (without marker) or the compact JSON of an acknowledgement; an error for a
// short payload.
link::CmdResult<std::string> describe_status(const core::Bytes& payload, bool json);
link::CmdResult<std::string> describe_mode(const core::Bytes& payload, bool json);

// The queries: the acknowledgement's record, printed in the context's output mode; a status
// that is not 0 ends the command as a failure.
asio::awaitable<link::CmdResult<void>> status(zv::cli::app::Context& ctx, ControlWaitArgs args);
asio::awaitable<link::CmdResult<void>> mode(zv::cli::app::Context& ctx, ControlWaitArgs args);
// An INFO query with a record, which its row in the family's table describes: the request, its
// acknowledgement, and what is shown of the record (the text line without marker, or the
// compact JSON) with the record's status; nothing for a payload the record does not read.
struct InfoAnswer {
  std::string shown;
  std::uint8_t status = 0;
};
struct InfoQuery {
  std::uint8_t request = 0;
  std::uint8_t ack = 0;
  std::string_view record_name;
  std::optional<InfoAnswer> (*read)(std::span<const std::uint8_t> payload, bool json) = nullptr;
};
template <class Record, std::string (*line)(const Record&), nlohmann::json (*as_json)(const Record&)>
std::optional<InfoAnswer> read_info_answer(std::span<const std::uint8_t> payload, bool json) {
  const auto record = Record::parse(payload);
  if (!record) return std::nullopt;
  return InfoAnswer{json ? as_json(*record).dump() : line(*record), record->status};
}
template <class Record, std::uint8_t request, std::uint8_t ack, std::string (*line)(const Record&),
          nlohmann::json (*as_json)(const Record&)>
inline constexpr InfoQuery info_query_of{request, ack, Record::record_name, read_info_answer<Record, line, as_json>};
// The one command of every such query: the answer printed as `query` shows it; a status that is
// not 0 ends the command as a failure.
asio::awaitable<link::CmdResult<void>> info_query(zv::cli::app::Context& ctx, ControlWaitArgs args,
                                                  const InfoQuery& query);
template <const InfoQuery& query>
asio::awaitable<link::CmdResult<void>> asked(zv::cli::app::Context& ctx, ControlWaitArgs args) {
  return info_query(ctx, std::move(args), query);
}
// The reboot request; a refusal (any status but 0, an empty answer counting as 255) fails.
asio::awaitable<link::CmdResult<void>> reboot(zv::cli::app::Context& ctx, ControlRebootArgs args);

}  // namespace zv::cli::commands::ble::control
