#include <zv/cli/game_skills/family.hpp>
#include <zv/cli/app/context.hpp>

#include <string>

#include <zv/actionset/service.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::cli::commands::game_skills {

namespace out = zv::cli::app::output;
namespace api_skills = zv::api::endpoints::game_skills;
using zv::api::client::ApiError;

std::string_view device_label(std::int64_t device_type) { return zv::actionset::service::device_name(device_type); }

namespace {

bool present(const std::optional<std::string>& v) { return v && !v->empty(); }
std::string count_or_dash(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

}  // namespace

std::vector<out::Row> skill_rows(const std::vector<api_skills::GameSkillItem>& items) {
  std::vector<out::Row> rows;
  rows.reserve(items.size());
  for (const auto& s : items) {
    // Texts from the cloud are printed with their control characters escaped.
    auto shown = [](std::string_view v) { return zv::core::escape_controls(v); };
    std::string category = present(s.category_label) ? *s.category_label : (s.category ? *s.category : "-");
    rows.push_back({std::to_string(s.skill_id), shown(s.skill_key), shown(present(s.name) ? *s.name : s.default_name),
                    shown(category),
                    shown(present(s.operation_kind_label) ? *s.operation_kind_label : s.operation_kind),
                    s.summary ? shown(*s.summary) : "-"});
  }
  return rows;
}

void print_skill_list(const api_skills::GameSkillListResponse& response, const out::Sink& sink) {
  sink.print_table({"ID", "Key", "Name", "Category", "Kind", "Summary"}, skill_rows(response.items));
  if (sink.json()) return;
  out::write_line_stdout(std::to_string(response.items.size()) + " skill mapping(s) for game " +
                         std::to_string(response.game_id) + " / " +
                         std::string(device_label(response.device_type)));
  if (response.quota) {
    const auto& q = *response.quota;
    out::write_line_stdout("Daily public query quota: " + count_or_dash(q.used) + "/" + count_or_dash(q.limit) +
                           " game(s) used, " + count_or_dash(q.remaining) + " remaining");
  }
}

asio::awaitable<int> run_list(zv::cli::app::config::ConfigStore& store, const List& args, const out::Sink& sink) {
  // The arguments are checked before the login, so a bad one is reported without a login.
  if (args.game_id < 1) {
    out::print_error("game-id must be a positive number.");
    co_return 1;
  }
  if (args.device_type < 1 || args.device_type > 3) {
    out::print_error("device-type must be 1=KBM, 2=NSPro, or 3=Xbox360.");
    co_return 1;
  }
  auto token = app::cloud_errors::require_login_token(store);
  if (!token) co_return 1;
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto list = co_await api_skills::list_game_skills(*client, *token, args.game_id, args.device_type, args.locale,
                                                    args.keyword, args.category);
  if (!list) {
    const auto& e = list.error();
    if (e.kind == ApiError::Kind::Status && e.status_code == 429) {
      out::print_error("Daily public game-skill query limit reached.");
      if (!e.message.empty()) sink.print_dim(e.message);
      co_return 1;
    }
    co_return app::cloud_errors::report_api_error(e);
  }
  if (sink.json()) {
    auto text = zv::core::json::to_text(*list, zv::core::json::Style::pretty);
    if (text) out::write_json_stdout(*text);
  } else {
    print_skill_list(*list, sink);
  }
  co_return 0;
}

namespace {

// The record stays in the row runner's frame while the list runs.
asio::awaitable<int> run_list_row(const List& list, zv::cli::app::Context& ctx) {
  return run_list(ctx.config(), list, ctx.out());
}

}  // namespace

zv::cli::app::Subcommands subcommands() {
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list",
       .about = "List visible official mappings for one game and one device type",
       .grammar = list_arguments,
       .read = zv::cli::app::check_with<read_list>,
       .run = zv::cli::app::run_with<read_list, run_list_row>},
  };
  return rows;
}

}  // namespace zv::cli::commands::game_skills
