#pragma once
// How both one-shot trees show the answer to a query with a record (the query rows,
// zv/cli/jc2/rows.hpp). A query has one printer per tree, since their texts differ: each reads
// the answer's payload and prints it, or gives the tree's words for a payload it refuses; each
// tree asks over its own link and words its other failures. A query both trees print alike (the
// record's JSON form, pretty, or one text) takes the generic pair, `shown<Record, Text>`.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2 {

// Reads the answer's payload and prints it; a payload it refuses is the tree's words for it, and
// then nothing is printed.
using Show = std::expected<void, std::string> (*)(std::span<const std::uint8_t> payload, bool json);

// A query's printers, one per tree. `usb_failed` is what `ondrel jc2` says of this query's
// failure ("{}" the failure), empty for the words named by the sub-command ("JC2 {NAME} failed: {}").
struct Shown {
  Show ble;
  Show usb;
  std::string_view usb_failed = {};
};

// The name a request's failures give it: its sub-command's ("QUERY_DEVICE_FAMILY"), or the
// number in two hex digits ("0x1a") for one without a name.
std::string request_name(std::uint8_t sub);

// The record's JSON form (pretty) or its printer's text; a payload the record refuses is the
// codec's error. Instantiated where <nlohmann/json.hpp> is included (the trees' level files),
// since it prints the record's JSON value.
template <class Record, std::string (*Text)(const Record&)>
std::expected<void, protocol::jc2::Jc2ProtocolError> show_query(std::span<const std::uint8_t> payload, bool json) {
  auto record = Record::parse(payload);
  if (!record) return std::unexpected(std::move(record.error()));
  if (json)
    app::output::print_json_value(record->to_json_value());
  else
    app::output::write_line_stdout(Text(*record));
  return {};
}

// The generic printers: over BLE a refused payload is "decode {NAME}: {codec text}", over USB
// the adapter client's words for it.
template <class Record, std::string (*Text)(const Record&)>
std::expected<void, std::string> show_over_ble(std::span<const std::uint8_t> payload, bool json) {
  auto shown = show_query<Record, Text>(payload, json);
  if (!shown)
    return std::unexpected("decode " + request_name(std::to_underlying(Record::query)) + ": " + shown.error().message());
  return {};
}
template <class Record, std::string (*Text)(const Record&)>
std::expected<void, std::string> show_over_usb(std::span<const std::uint8_t> payload, bool json) {
  auto shown = show_query<Record, Text>(payload, json);
  if (!shown) return std::unexpected(device_ondrel::operations::jc2_protocol_error(std::move(shown.error())).message());
  return {};
}
template <class Record, std::string (*Text)(const Record&)>
inline constexpr Shown shown{&show_over_ble<Record, Text>, &show_over_usb<Record, Text>};

// The status (QUERY_DETAIL) as `status` and `detail` print it, and the parser families.
// `ble jc2` keeps a state above 7 (shown as "UNKNOWN") and calls a short payload
// "QUERY_DETAIL payload too short: N bytes"; `ondrel jc2` refuses both as the codec does.
extern const Shown status_shown;
extern const Shown detail_shown;
extern const Shown family_shown;

}  // namespace zv::cli::commands::jc2
