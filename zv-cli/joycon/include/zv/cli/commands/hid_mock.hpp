#pragma once
// The hidden `hid` and `mock` commands: they check their arguments and say that their
// transports are not part of this program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <zv/cli/grammar/hid.hpp>
#include <zv/cli/grammar/mock.hpp>

namespace zv::cli::commands::hid {

// 1 after the unknown-key or unknown-button line, else 1 after saying that nothing was done.
int run(const HidArgs& args);
// Ctrl, Shift, Alt, Meta bits of the names between "+", case-insensitive; others ignored.
std::uint8_t parse_modifier_mask(const std::optional<std::string>& text);
bool is_valid_key_name(std::string_view name);

}  // namespace zv::cli::commands::hid

namespace zv::cli::commands::mock {

// Prints the settings and that the backend is not part of this program; status 1.
int run(const MockArgs& args);

}  // namespace zv::cli::commands::mock
