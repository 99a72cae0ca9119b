#pragma once
// The adapter's INFO queries with a record, one row each, keyed by the request's and the
// answer's constants: the session's word (and its alias), the line `help` gives it, the
// catalogue's request and answer rows and the answer's frame description all read this table,
// so a new query is one row here (and its generic line prints its printer's text).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::session {

using InfoPayload = std::span<const std::uint8_t>;

// `status`, which also follows the mode the adapter reports.
asio::awaitable<LineResult<void>> run_status(LocalSession& s);

inline constexpr std::string_view to_adapter = "app -> ondrel";
inline constexpr std::string_view from_adapter = "ondrel -> app";

struct InfoQueryRow {
  std::string_view word;
  std::string_view alias;   // a further word for it, which `help` does not list; empty for none
  std::string_view help;    // its line in `help`, without the indent
  InfoMessageSpec request;  // the catalogue's two rows
  InfoMessageSpec answer;
  std::string (*detail)(InfoPayload);  // the answer's frame description
  // The session's line of the answer; nothing for a payload the record does not read.
  std::optional<std::string> (*line)(InfoPayload) = nullptr;
  // A command of its own in place of the line (`status` also follows the mode it reports).
  asio::awaitable<LineResult<void>> (*run)(LocalSession&) = nullptr;
};

// The printer's detail of the record the payload holds; empty when it holds none.
template <class Record>
std::string detail_of(InfoPayload p, std::string (*print)(const Record&)) {
  const auto record = Record::parse(p);
  return record ? print(*record) : std::string();
}
template <class Record, std::string (*print)(const Record&)>
std::string described(InfoPayload p) {
  return detail_of<Record>(p, print);
}
template <class Record, std::string (*print)(const Record&)>
std::optional<std::string> line_of(InfoPayload p) {
  const auto record = Record::parse(p);
  if (!record) return std::nullopt;
  return print(*record);
}

namespace info_query_names {
namespace oi = zv::protocol::ondrel_info;
namespace pr = zv::cli::commands::printers;
inline constexpr InfoQueryRow rows[] = {
    {.word = "status",
     .help = "status                        Query Ondrel status over BLE INFO (0x09 -> 0x8d)",
     .request = {"ondrel-status-req", to_adapter, "empty", "Use `status`.", oi::ONDREL_STATUS_REQ,
                 oi::ONDREL_STATUS_ACK, true},
     .answer = {"ondrel-status-ack", from_adapter, "v1 status prefix; v2 appends USB ready/stage/error tail",
                "ACK for 0x09.", oi::ONDREL_STATUS_ACK, std::nullopt, true},
     .detail = status_detail,
     .run = run_status},
    {.word = "capabilities",
     .alias = "caps",
     .help = "capabilities                  Query Ondrel BLE/USB capability summary",
     .request = {"ondrel-capabilities-req", to_adapter, "empty", "Use `capabilities`.", oi::ONDREL_CAPABILITIES_REQ,
                 oi::ONDREL_CAPABILITIES_ACK, true},
     .answer = {"ondrel-capabilities-ack", from_adapter, "status + protocol range + max frame + signal mask + log ring",
                "ACK for 0x0a.", oi::ONDREL_CAPABILITIES_ACK, std::nullopt, true},
     .detail = described<oi::OndrelCapabilitiesAck, pr::capabilities_detail>,
     .line = line_of<oi::OndrelCapabilitiesAck, pr::session_capabilities_line>},
};
}  // namespace info_query_names

inline constexpr std::span<const InfoQueryRow> info_query_rows = info_query_names::rows;

// The words of the rows: each word and each alias.
constexpr std::size_t info_query_words() {
  std::size_t n = 0;
  for (const auto& row : info_query_names::rows) n += row.alias.empty() ? 1 : 2;
  return n;
}

// The row whose answer is `type`, or whose word or alias is `word`; null for none.
inline const InfoQueryRow* info_query_answered_by(std::uint8_t type) {
  for (const auto& row : info_query_rows)
    if (row.answer.id == type) return &row;
  return nullptr;
}
inline const InfoQueryRow* info_query_named(std::string_view word) {
  for (const auto& row : info_query_rows)
    if (row.word == word || (!row.alias.empty() && row.alias == word)) return &row;
  return nullptr;
}

// The generic line of a row: its request, then its printer's line.
asio::awaitable<LineResult<void>> run_info_query(const InfoQueryRow& row, LocalSession& s);

}  // namespace zv::cli::commands::ble::session
