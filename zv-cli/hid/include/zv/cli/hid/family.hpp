#pragma once
// The hidden `hid` command: it checks its arguments and says that emitting and replaying HID
// events is not part of this program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/hid/grammar.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::hid {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
// 1: after the unknown-key or unknown-button line, or after saying that nothing was done.
int run(const HidArgs& args);
// Ctrl, Shift, Alt, Meta bits of the names between "+", case-insensitive; others ignored.
std::uint8_t parse_modifier_mask(const std::optional<std::string>& text);
bool is_valid_key_name(std::string_view name);

}  // namespace zv::cli::commands::hid
