#include <zv/cli/actionset/commands/my_games.hpp>

#include <zv/core/number.hpp>
#include <zv/core/text.hpp>

namespace zv::cli::commands::actionset::my_games {

namespace out = zv::cli::app::output;
namespace api = zv::api::endpoints::my_games;

std::expected<std::optional<std::int64_t>, std::string> parse_config_id_arg(std::string_view text) {
  if (zv::core::eq_ignore_ascii_case(text, "null")) return std::optional<std::int64_t>{};
  auto value = zv::core::parse_int<std::int64_t>(text);
  if (!value) return std::unexpected("Invalid config-id \"" + std::string(text) + "\". Use an integer or null.");
  if (*value <= 0) return std::unexpected(std::string("config-id must be positive, or null to clear."));
  return std::optional<std::int64_t>{*value};
}

namespace {

const out::Row& sync_item_headers() {
  static const out::Row headers{"Game ID", "Game", "Config ID", "Action Set"};
  return headers;
}

std::vector<out::Row> sync_item_rows(const std::vector<api::SyncGameItem>& items) {
  std::vector<out::Row> rows;
  rows.reserve(items.size());
  for (const auto& i : items) {
    rows.push_back({std::to_string(i.game_id), i.game_name, std::to_string(i.config_id), i.config_key});
  }
  return rows;
}

}  // namespace

void print_sync_report(const out::Sink& sink, const api::SyncFromActionSetsResponse& r) {
  sink.print_cyan(r.dry_run ? "My Games sync preview" : "My Games sync result");
  sink.print_dim("Action sets scanned: " + std::to_string(r.total_actionsets));
  sink.print_dim("Unique games from action sets: " + std::to_string(r.candidate_games));
  sink.print_dim("Eligible games: " + std::to_string(r.eligible_games));
  sink.print_dim("Already collected: " + std::to_string(r.already_collected_games));
  sink.print_dim("Skipped without official links: " + std::to_string(r.skipped_no_link_games));
  sink.print_dim("Action sets without game_id: " + std::to_string(r.skipped_actionsets_without_game_id));
  if (r.dry_run) {
    sink.print_cyan("Would add: " + std::to_string(r.to_add_games));
    if (!r.to_add.empty()) sink.print_table(sync_item_headers(), sync_item_rows(r.to_add));
  } else {
    sink.print_green("Added: " + std::to_string(r.added_games));
    if (!r.added.empty()) sink.print_table(sync_item_headers(), sync_item_rows(r.added));
  }
  if (!r.skipped_no_link.empty()) {
    sink.print_yellow("Skipped games without website/download/web links:");
    sink.print_table(sync_item_headers(), sync_item_rows(r.skipped_no_link));
  }
  if (!r.errors.empty()) {
    out::print_error("Some games failed to sync:");
    std::vector<out::Row> rows;
    rows.reserve(r.errors.size());
    for (const auto& e : r.errors) {
      rows.push_back({std::to_string(e.game_id), std::to_string(e.config_id), e.message});
    }
    sink.print_table({"Game ID", "Config ID", "Error"}, rows);
  }
}

std::vector<out::Row> my_game_rows(const std::vector<api::MyGameItem>& items) {
  std::vector<out::Row> rows;
  rows.reserve(items.size());
  for (const auto& i : items) {
    rows.push_back({std::to_string(i.game_id), i.name, i.chinese_name.value_or("-"),
                    i.config_id ? std::to_string(*i.config_id) : "-", i.category.value_or("-")});
  }
  return rows;
}

}  // namespace zv::cli::commands::actionset::my_games
