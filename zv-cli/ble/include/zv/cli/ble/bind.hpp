#pragma once
// `ble bind list|show|remove|path`: the bond store bonds.json as the user sees and edits it.

#include <cstdint>
#include <optional>
#include <string>

#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ble_link/common.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::bind {

// "kbm", "nspro", "xbox360" for 1, 2, 3; "type {n}" otherwise.
std::string device_type_name(std::uint8_t type);

// A table, or in JSON mode the bonds as a pretty array with their session keys masked.
link::CmdResult<void> print_bond_list(const zv::cli::app::output::Sink& sink);
// The whole record, session key included, as the user asked for it.
link::CmdResult<void> show_bond(zv::cli::app::Context& ctx, const std::optional<std::string>& device_id);
// Forgets the bond and, when it was the account's default adapter, that default too (the
// configuration is loaded for update).
link::CmdResult<void> remove_bond(zv::cli::app::Context& ctx, const std::optional<std::string>& device_id);

}  // namespace zv::cli::commands::ble::bind
