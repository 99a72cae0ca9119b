#pragma once
// The INFO message catalogue: every message type of the INFO channel between the host and the
// adapter, with its direction, payload, usage note and acknowledgement. Constant data; the
// lookups take no locks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv::cli::commands::ble::session {

struct InfoMessageSpec {
  std::string_view name;       // kebab case, unique
  std::string_view direction;  // "app -> ondrel" or "ondrel -> app"
  std::string_view payload;
  std::string_view note;
  std::uint8_t id = 0;
  std::optional<std::uint8_t> ack;
  bool session = false;  // shown in the session listing
};

// The 37 rows in listing order.
std::span<const InfoMessageSpec> info_messages();
// The row of a type byte, or null.
const InfoMessageSpec* info_message_by_id(std::uint8_t id);
// A message reference typed by the user: "0xNN", a decimal byte, or a name in kebab or upper
// snake case. Numbers are taken as they are, even without a row.
std::optional<std::uint8_t> find_info_message(std::string_view text);
// The listing: every row, or only the session's.
std::string info_messages_text(bool session_only);
void print_info_messages(bool session_only);

}  // namespace zv::cli::commands::ble::session
