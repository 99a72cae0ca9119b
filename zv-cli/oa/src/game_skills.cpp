// `oa game-skills`: the official skills in the cloud, and the local manifests that feed them.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/api/endpoints/oa.hpp>
#include <zv/api/skill_manifest.hpp>
#include <zv/api/types.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>
#include <zv/cli/oa/oa.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/files.hpp>

namespace zv::cli::commands::oa {

namespace out = zv::cli::app::output;
namespace c = zv::api::client;
namespace j = zv::core::json;
namespace manifest = zv::api::skill_manifest;
using nlohmann::json;

namespace {

// Only the first errors are shown as lines; JSON mode has them all.
constexpr std::size_t shown_errors = 20;

std::expected<manifest::GameSkillManifest, std::string> load_skill_manifest(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected("Failed to read " + path + ": " + text.error());
  return manifest::parse_skill_manifest(*text);
}

void print_error_lines(const out::Sink& sink, const json& errors) {
  std::size_t n = 0;
  for (const auto& e : errors) {
    if (n++ == shown_errors) break;
    sink.print_dim("  - " + (e.is_string() ? e.get<std::string>() : std::string("<error>")));
  }
}

int run_skills_validate(const SkillsValidate& args, const zv::cli::app::Context& ctx) {
  const std::string& file = args.file;
  auto loaded = load_skill_manifest(file);
  if (!loaded) return out::fail(loaded.error());
  const json report = manifest::validate_skill_manifest(*loaded);
  if (ctx.json()) {
    out::print_json_value(report);
    return 0;
  }
  if (!report["errors"].empty()) {
    out::print_error("Manifest validation failed.");
    print_error_lines(ctx.out(), report["errors"]);
    return 1;
  }
  ctx.out().print_green("Manifest valid: " + report["ready_items"].dump() + " ready skill(s), " +
                        report["skipped_items"].dump() + " skipped skill(s).");
  return 0;
}

asio::awaitable<int> run_skills_list(const SkillsList& args, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json body{{"include_hidden", args.include_hidden}, {"page", args.page}, {"pageSize", args.size},
            {"token", session->token}};
  c::insert_opt_i64(body, "game_id", args.game_id);
  if (args.device_type) body["device_type"] = *args.device_type;
  if (args.keyword && !c::is_blank(*args.keyword)) body["keyword"] = *args.keyword;
  using Page = zv::api::types::PagedResult<zv::api::endpoints::oa::GameSkillRow>;
  std::string path = "/oa-list-game-skills";
  std::string text = c::json_body_value(body);
  auto page = co_await session->client.post_json_value<Page>(std::move(path), std::move(text));
  if (!page) co_return describe_oa_error(page.error());
  if (ctx.json()) {
    auto text = j::to_text(*page, j::Style::pretty);
    if (text) out::write_json_stdout(*text);
    co_return 0;
  }
  ctx.out().print_table(game_skill_row_headers(), game_skill_row_rows(page->items));
  ctx.out().print_dim("Page " + std::to_string(page->current_page) + " of " + std::to_string(page->total_pages) + " (" +
                      std::to_string(page->total) + " total)");
  co_return 0;
}

asio::awaitable<int> run_skills_sync(const SkillsSync& args, const zv::cli::app::Context& ctx) {
  if (!args.dry_run && !args.yes)
    co_return out::fail("Refusing to write without --yes. Use --dry-run first, then sync --yes.");
  auto loaded = load_skill_manifest(args.file);
  if (!loaded) co_return out::fail(loaded.error());
  const json report = manifest::validate_skill_manifest(*loaded);
  if (!report["errors"].empty()) {
    out::print_error("Manifest validation failed; not syncing.");
    if (ctx.json()) {
      out::print_json_value(report);
    } else {
      print_error_lines(ctx.out(), report["errors"]);
    }
    co_return 1;
  }
  auto ready = manifest::ready_manifest_items(*loaded);
  if (ready.empty()) co_return out::fail("No status=ready skills to sync.");
  // Every local check has passed: only now is the cloud asked.
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json items = json::array();
  for (const auto& item : ready) items.push_back(item.to_value());
  json body{{"dry_run", args.dry_run}, {"items", std::move(items)}, {"token", session->token}};
  std::string path = "/oa-bulk-upsert-game-skills";
  std::string text = c::json_body_value(body);
  auto answer = co_await session->client.post_json_value<json>(std::move(path), std::move(text));
  if (!answer) co_return describe_oa_error(answer.error());
  co_return print_oa_result(ctx.out(), args.dry_run ? "Game skill sync dry-run passed." : "Game skills synced.",
                            *answer);
}

json source_game(const zv::api::endpoints::oa::HotGame& game) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"category", text_or_null(game.category)},
              {"chinese_name", text_or_null(game.chinese_name)},
              {"game_id", game.game_id},
              {"name", text_or_null(game.name)},
              {"sort_order", game.sort_order ? json(*game.sort_order) : json(nullptr)}};
}

// The two Switch games whose skills are mapped for the Switch Pro controller.
json zelda_sources() {
  return json::array({
      json{{"category", "switch"},
           {"chinese_name", "塞尔达传说 旷野之息"},
           {"device_type", 2},
           {"game_id", 15},
           {"name", "The Legend of Zelda: Breath of the Wild"}},
      json{{"category", "switch"},
           {"chinese_name", "塞尔达传说：王国之泪"},
           {"device_type", 2},
           {"game_id", 204},
           {"name", "The Legend of Zelda: Tears of the Kingdom"}},
  });
}

asio::awaitable<int> run_skills_scaffold_hot(const SkillsScaffoldHot& args, const zv::cli::app::Context& ctx) {
  if (!args.pc && !args.zelda_nspro) co_return out::fail("Choose at least one source: --pc and/or --zelda-nspro.");
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  auto hot = co_await zv::api::endpoints::oa::list_hot_games(session->client, session->token);
  if (!hot) co_return describe_oa_error(hot.error());
  json sources = json::array();
  if (args.pc) {
    for (const auto& game : *hot)
      if (is_visible_pc_hot_game(game)) sources.push_back(source_game(game));
  }
  if (args.zelda_nspro) {
    for (auto& entry : zelda_sources()) sources.push_back(std::move(entry));
  }
  const std::size_t count = sources.size();
  const json scaffold{{"items", json::array()}, {"source_games", std::move(sources)}};

  const std::filesystem::path output(args.output);
  if (!output.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    if (ec) co_return out::fail("Failed to create output directory: " + os_reason(ec.value()));
  }
  // Written beside the target and renamed over it: an existing file is replaced only by a
  // complete one.
  auto written = zv::platform::files::write_shared_file_atomic(output, j::write_pretty(scaffold));
  // The name as given may hold a line feed: escaped, it cannot start a line of its own.
  const std::string shown = zv::core::escape_controls(args.output);
  if (!written) co_return out::fail("Failed to write " + shown + ": " + os_reason(written.error()));
  if (ctx.json()) {
    out::print_json_value(json{{"output", args.output}, {"source_games", count}});
  } else {
    ctx.out().print_green("Wrote " + shown + " with " + std::to_string(count) + " source game(s).");
  }
  co_return 0;
}

}  // namespace

zv::cli::app::Subcommands game_skills_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list",
       .about = "List official game skill mappings",
       .grammar = skills_list_arguments,
       .read = check_with<read_skills_list>,
       .run = run_with<read_skills_list, run_skills_list>},
      {.word = "validate",
       .about = "Validate a game skill manifest locally",
       .grammar = skills_validate_arguments,
       .read = check_with<read_skills_validate>,
       .run = run_with<read_skills_validate, run_skills_validate>},
      {.word = "sync",
       .about = "Sync ready skills from a manifest through the OA bulk API",
       .grammar = skills_sync_arguments,
       .read = check_with<read_skills_sync>,
       .run = run_with<read_skills_sync, run_skills_sync>},
      {.word = "scaffold-hot",
       .about = "Create a scaffold manifest from OA hot games",
       .grammar = skills_scaffold_hot_arguments,
       .read = check_with<read_skills_scaffold_hot>,
       .run = run_with<read_skills_scaffold_hot, run_skills_scaffold_hot>},
  };
  return rows;
}

}  // namespace zv::cli::commands::oa
