#pragma once
// The hidden `hid` command: it checks its arguments and says that emitting and replaying HID
// events is not part of this program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <zv/cli/app/rows.hpp>
#include <zv/cli/hid/grammar.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::hid {

// The rows of the family (see zv/cli/app/rows.hpp): list-devices, emit keyboard|mouse, replay.
zv::cli::app::Subcommands subcommands();
// Each 1: after the unknown-key or unknown-button line, or after saying that nothing was done.
int run_keyboard(const Keyboard& keyboard, const zv::cli::app::Context& ctx);
int run_mouse(const Mouse& mouse, const zv::cli::app::Context& ctx);
// Ctrl, Shift, Alt, Meta bits of the names between "+", case-insensitive; others ignored.
std::uint8_t parse_modifier_mask(const std::optional<std::string>& text);
bool is_valid_key_name(std::string_view name);

}  // namespace zv::cli::commands::hid
