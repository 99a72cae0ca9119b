/*
 * Prepares shared action sets from the community for display and checks number arguments. The
 * table rows and the detail view both get their device label by way of infer_device_kind and their
 * game name from the service, so a set reads alike in both. Nothing here makes a request or keeps
 * state between calls; the callers bring the data.
 */
#include <zv/cli/actionset/commands/community.hpp>

#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/cli/app/game_rows.hpp>
#include <zv/codec/actionset.hpp>
#include <zv/core/number.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/text.hpp>

namespace zv::cli::commands::actionset::community {

namespace out = zv::cli::app::output;
using nlohmann::json;

std::string_view device_kind_label(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::KBM: return "KBM";
    case DeviceKind::NSPro: return "NSPro";
    case DeviceKind::Xbox360: return "Xbox360";
  }
  // Reached only by a value outside the listed kinds. It matches the KBM fallback of
  // infer_device_kind.
  return "KBM";
}

// Text that is not a number, zero and negative numbers all get the same message, which opens with
// description, so that should name the argument.
std::expected<std::int64_t, std::string> parse_i64_arg(std::string_view text, std::string_view description) {
  auto value = zv::core::parse_int<std::int64_t>(text);
  if (!value || *value <= 0) return std::unexpected(std::string(description) + " must be a positive number.");
  return *value;
}

namespace {

// The result points into value and is valid only as long as value is. A key holding JSON null
// gives a pointer to that null, while nullptr means no such key or no object.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// "/<controller>/enabled" is true and "/<controller>/reports" a non-empty array.
bool controller_enabled(const json& action, const char* controller) {
  const json* c = member(action, controller);
  if (c == nullptr) return false;
  const json* enabled = member(*c, "enabled");
  const json* reports = member(*c, "reports");
  return enabled != nullptr && enabled->is_boolean() && enabled->get<bool>() && reports != nullptr &&
         reports->is_array() && !reports->empty();
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// The declared device_type decides when it is 1, 2 or 3. Otherwise the content is decoded and the
// first enabled controller found settles it; everything that gives no answer ends as KBM. A type
// of 0 with one enabled xboxAction that has reports gives Xbox360.
DeviceKind infer_device_kind(const SharedActionSet& set) {
  switch (set.device_type) {
    case 1: return DeviceKind::KBM;
    case 2: return DeviceKind::NSPro;
    case 3: return DeviceKind::Xbox360;
    default: break;
  }
  if (!set.config_value) return DeviceKind::KBM;
  // Normalised against no device's defaults, so only what the author set can decide.
  // Decoding is bounded by the codec (the inflated text is capped), and a string that does
  // not decode is simply not informative.
  auto groups = zv::codec::actionset::decode_action_set_share(*set.config_value, 0);
  if (!groups) return DeviceKind::KBM;
  for (const auto& group : *groups) {
    const json* actions = member(group, "actions");
    // The content comes from other users, so a group without an action array is passed over rather
    // than ending the search.
    if (actions == nullptr || !actions->is_array()) continue;
    for (const auto& action : *actions) {
      // Within one action nsProAction wins over xboxAction; across actions the earlier one wins,
      // even if later ones use the other controller.
      if (controller_enabled(action, "nsProAction")) return DeviceKind::NSPro;
      if (controller_enabled(action, "xboxAction")) return DeviceKind::Xbox360;
    }
  }
  return DeviceKind::KBM;
}

std::string action_set_game(const std::optional<std::string>& chinese_name,
                            const std::optional<std::string>& english_name,
                            const std::optional<std::string>& game_name) {
  return zv::actionset::service::game_display_name(chinese_name, english_name, game_name);
}

void print_action_set_detail(const out::Sink& sink, const SharedActionSet& set) {
  // In JSON mode nothing is printed, which leaves the output to the caller.
  if (sink.json()) return;
  // Texts from the cloud are printed with their control characters escaped.
  auto shown = [](std::string_view v) { return zv::core::escape_controls(v); };
  sink.print_cyan("\nCommunity Action Set: " + shown(set.config_key));
  sink.print_dim("ID:          " + std::to_string(set.id));
  sink.print_dim("Game:        " + shown(action_set_game(set.chinese_name, set.english_name, set.game_name)));
  // For a set without a known device_type this decodes its whole content, and the table below does
  // the same for every such row.
  sink.print_dim("Device:      " + std::string(device_kind_label(infer_device_kind(set))));
  sink.print_dim("Author:      " + shown(set.user_name.value_or("-")));
  sink.print_dim("Downloads:   " + std::to_string(set.download_count));
  sink.print_dim("Likes:       " + std::to_string(set.likes_count));
  if (!set.introduction.empty()) sink.print_dim("Description: " + shown(set.introduction));
  // Left out when unset or empty, whereas a missing author above is shown as a dash.
  if (present(set.url)) sink.print_dim("URL:         " + shown(*set.url));
}

std::optional<ActionSetConfig> find_existing_action_set(const std::vector<ActionSetConfig>& mine,
                                                        std::string_view name, const SharedActionSet& shared) {
  return zv::actionset::service::find_own_action_set_by_name(mine, name, shared);
}

// The cells hold the cloud's text as received, so escaping is left to whoever prints them. Their
// order has to match the headers used with the table.
std::vector<out::Row> shared_action_set_rows(const std::vector<SharedActionSet>& sets) {
  std::vector<out::Row> rows;
  rows.reserve(sets.size());
  for (const auto& s : sets) {
    rows.push_back({std::to_string(s.id), s.config_key.empty() ? "-" : s.config_key,
                    action_set_game(s.chinese_name, s.english_name, s.game_name),
                    std::string(device_kind_label(infer_device_kind(s))), s.user_name.value_or("-"),
                    std::to_string(s.download_count), std::to_string(s.likes_count)});
  }
  return rows;
}

std::vector<out::Row> community_game_rows(const std::vector<zv::api::endpoints::games::Game>& games) {
  std::vector<out::Row> rows = zv::cli::app::game_rows(games);
  // Fits each row to the community headers: surplus cells at the end are cut and missing ones are
  // added empty. The shared columns must therefore come first in game_rows, in the same order.
  for (auto& row : rows) row.resize(community_game_headers().size());
  return rows;
}

}  // namespace zv::cli::commands::actionset::community
