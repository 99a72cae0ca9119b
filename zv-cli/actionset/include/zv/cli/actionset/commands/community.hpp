#pragma once
// What the community commands share: the shared action set ID argument, the detail view of
// one shared action set, its device kind, its table rows, and the search for an action set of
// the user's own that a download would overwrite.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/community.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::actionset::community {

using zv::api::endpoints::actionset::ActionSetConfig;
using zv::api::endpoints::community::SharedActionSet;

enum class DeviceKind { KBM, NSPro, Xbox360 };
// "KBM", "NSPro", "Xbox360".
std::string_view device_kind_label(DeviceKind kind);

// A decimal i64 (optional sign, digits only, nothing trimmed) above zero; otherwise
// "<description> must be a positive number.".
std::expected<std::int64_t, std::string> parse_i64_arg(std::string_view text, std::string_view description);

// The cloud's device_type when it names one; otherwise read from the share string (the first
// action with an enabled NSPro or Xbox action that has reports decides); KBM when nothing does.
DeviceKind infer_device_kind(const SharedActionSet& set);

// The game shown for an action set: the first of the Chinese, English and catalogue names that
// is present and not empty, else "-".
std::string action_set_game(const std::optional<std::string>& chinese_name,
                            const std::optional<std::string>& english_name,
                            const std::optional<std::string>& game_name);

// The cyan title and dim detail lines (text mode only).
void print_action_set_detail(const zv::cli::app::output::Sink& sink, const SharedActionSet& set);

// The first of the user's action sets with the same display name (exact) and the same game:
// equal non-zero game ids, or, when both ids are zero, game names equal ignoring ASCII case
// (absent counts as empty).
std::optional<ActionSetConfig> find_existing_action_set(const std::vector<ActionSetConfig>& mine,
                                                        std::string_view name, const SharedActionSet& shared);

// `community browse` and `community for-game`.
inline const zv::cli::app::output::Row& shared_action_set_headers() {
  static const zv::cli::app::output::Row headers{"ID", "Name", "Game", "Device", "Author", "Downloads", "Likes"};
  return headers;
}
std::vector<zv::cli::app::output::Row> shared_action_set_rows(const std::vector<SharedActionSet>& sets);

// `community games`, `community search`, `community search-games`.
inline const zv::cli::app::output::Row& community_game_headers() {
  static const zv::cli::app::output::Row headers{"ID", "Name", "Chinese Name"};
  return headers;
}
std::vector<zv::cli::app::output::Row> community_game_rows(const std::vector<zv::api::endpoints::games::Game>& games);

}  // namespace zv::cli::commands::actionset::community
