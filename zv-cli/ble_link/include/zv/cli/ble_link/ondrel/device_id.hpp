#pragma once
// Device ids as typed by users against the adapter's own: compared in canonical form (prefix and
// blanks removed, case ignored), and written as 16 lower-case hexadecimal digits.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv::api::endpoints::ondrel_binding {
struct AccountOndrelBinding;
}

namespace zv::cli::commands::ble::link {

using api::endpoints::ondrel_binding::AccountOndrelBinding;

// "invalid Device ID: <text>: <why>" for a text that is not 8 bytes of hexadecimal.
std::expected<std::string, std::string> canonical_device_id(std::string_view text);
// The first binding whose device id is the same adapter.
std::optional<std::size_t> position_by_device_id(std::span<const AccountOndrelBinding> bindings,
                                                 std::string_view device_id);

}  // namespace zv::cli::commands::ble::link
