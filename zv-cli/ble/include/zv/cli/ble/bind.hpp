#pragma once
// `ble bind list|show|remove|path`: the bond store bonds.json as the user sees and edits it.

#include <cstdint>
#include <optional>
#include <string>

#include <zv/cli/ble/common.hpp>

namespace zv::cli::commands::ble::bind {

// "kbm", "nspro", "xbox360" for 1, 2, 3; "type {n}" otherwise.
std::string device_type_name(std::uint8_t type);

// A table, or with `json` the bonds as a pretty array with their session keys masked.
common::CmdResult<void> print_bond_list(bool json);
// The whole record, session key included, as the user asked for it.
common::CmdResult<void> show_bond(config::ConfigStore& store, const std::optional<std::string>& device_id);
// Forgets the bond and, when it was the account's default adapter, that default too.
common::CmdResult<void> remove_bond(config::ConfigStore& store, const std::optional<std::string>& device_id);

}  // namespace zv::cli::commands::ble::bind
