#pragma once
// `ble ondrel send-command|send-mapping`: hand-made INFO frames for diagnostics, the legacy JC2
// mapping record merged onto the local mapping cache, and that cache.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/common.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::ondrel {

// Every top-level member of `source` replaces or joins `target`'s (nested objects replaced
// whole); either not an object: `target` unchanged.
nlohmann::json merge_object_into(nlohmann::json target, const nlohmann::json& source);

using link::CmdResult;

// "0x85", "85", "0X85" -> 0x85: "0x" prefixes then "0X" prefixes dropped, blanks trimmed, one
// or more hex digits (an optional "+") up to 0xff; else "--type must be a hex byte
// (0x00..0xff), got: <text>".
CmdResult<std::uint8_t> parse_type_byte(std::string_view text);
// [type][length][payload]; "payload too long (<n> bytes, max 255)" past 255 bytes.
CmdResult<core::Bytes> info_packet(std::uint8_t type, const core::Bytes& payload);

// The local JC2 mapping cache of an id: jc2-mapping-<id>.json; none when no folder is known or
// the id cannot be one file name.
std::optional<std::string> saved_mapping_path(std::string_view device_id);
// The cached JSON, or none when there is no file or it is not JSON.
std::optional<nlohmann::json> load_saved_mapping_json(std::string_view device_id);
// Pretty JSON, replacing the file whole (temporary file and rename, mode 0600); the reason when
// it could not be written.
std::expected<void, std::string> save_mapping_json(std::string_view device_id, const nlohmann::json& value);

asio::awaitable<CmdResult<void>> send_command(app::Context& ctx, OndrelSendCommandArgs args);
asio::awaitable<CmdResult<void>> send_mapping(app::Context& ctx, OndrelSendMappingArgs args);

}  // namespace zv::cli::commands::ble::ondrel
