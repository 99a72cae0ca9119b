#pragma once
// How both one-shot trees show the answer to a query with a record (the rows of `query_rows`,
// zv/cli/jc2/rows.hpp): the record's JSON form, pretty, or its printer's text. Each tree asks
// over its own link and words its own failures; this is what they print alike.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2 {

// Reads the answer's payload and prints it; a payload the record refuses is the codec's error,
// and then nothing is printed.
using ShowQuery = std::expected<void, protocol::jc2::Jc2ProtocolError> (*)(std::span<const std::uint8_t> payload,
                                                                          bool json);

// Instantiated where <nlohmann/json.hpp> is included (the trees' level files), since it prints
// the record's JSON value.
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

// The name a request's failures give it: its sub-command's ("QUERY_DEVICE_FAMILY"), or the
// number in two hex digits ("0x1a") for one without a name.
std::string request_name(std::uint8_t sub);

}  // namespace zv::cli::commands::jc2
