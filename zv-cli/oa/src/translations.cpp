// `oa game-translations`: localized game names and summaries.
#include <string>
#include <vector>

#include <zv/api/endpoints/oa.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>

#include <zv/cli/app/context.hpp>
#include "requests.hpp"

namespace zv::cli::commands::oa {

namespace {

namespace out = zv::cli::app::output;
using nlohmann::json;

json translation_value(const zv::api::endpoints::oa::GameTranslationInput& input) {
  auto value = zv::core::json::to_value(input);
  return value ? std::move(*value) : json::object();
}

asio::awaitable<int> run_translations_list(TranslationsList list, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  using Rows = std::vector<zv::api::endpoints::oa::GameTranslationRow>;
  json body{{"game_id", list.game_id}};
  auto rows = co_await post_records<Rows>(*session, "/oa-list-game-translations", std::move(body));
  if (!rows) co_return describe_oa_error(rows.error());
  print_list(ctx.out(), *rows, translation_headers(), &translation_rows);
  co_return 0;
}

asio::awaitable<int> run_translations_upsert(TranslationsUpsert upsert, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  if (!upsert.name && !upsert.summary && !upsert.genres_display)
    co_return out::fail("At least one field must be provided for game translation upsert.");
  zv::api::endpoints::oa::GameTranslationInput input{.game_id = upsert.game_id,
                                                     .locale = upsert.locale,
                                                     .name = upsert.name,
                                                     .summary = upsert.summary,
                                                     .genres_display = std::nullopt};
  if (upsert.genres_display) input.genres_display = comma_list_json_array(*upsert.genres_display);
  json body = translation_value(input);
  co_return co_await write_and_show(*session, ctx.out(), "/oa-upsert-game-translation", std::move(body),
                                    "Game translation saved.");
}

asio::awaitable<int> run_translations_batch_import(TranslationsBatchImport batch, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  auto text = read_text_file(batch.file);
  if (!text) co_return out::fail("Failed to read " + batch.file + ": " + text.error());
  auto items = zv::core::json::read<std::vector<zv::api::endpoints::oa::GameTranslationInput>>(*text);
  if (!items) co_return out::fail("Invalid game translations JSON: " + items.error().message());
  if (items->empty()) co_return out::fail("No game translations to import.");
  json translations = json::array();
  for (const auto& item : *items) translations.push_back(translation_value(item));
  json body{{"translations", std::move(translations)}};
  co_return co_await write_and_show(*session, ctx.out(), "/oa-batch-import-translations", std::move(body),
                                    "Game translations imported.");
}

asio::awaitable<int> run_translations_coverage(TranslationsCoverage coverage) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json body = json::object();
  if (coverage.locale && !zv::api::client::is_blank(*coverage.locale)) body["locale"] = *coverage.locale;
  auto answer = co_await post_value(*session, "/oa-translation-coverage", std::move(body));
  if (!answer) co_return describe_oa_error(answer.error());
  out::print_json_value(*answer);
  co_return 0;
}

}  // namespace

zv::cli::app::Subcommands translations_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list",
       .about = "List translations for one game",
       .grammar = translations_list_arguments,
       .read = check_with<read_translations_list>,
       .run = run_with<read_translations_list, run_translations_list>},
      {.word = "upsert",
       .about = "Upsert one localized game translation",
       .grammar = translations_upsert_arguments,
       .read = check_with<read_translations_upsert>,
       .run = run_with<read_translations_upsert, run_translations_upsert>},
      {.word = "batch-import",
       .about = "Batch import translations from JSON",
       .grammar = translations_batch_import_arguments,
       .read = check_with<read_translations_batch_import>,
       .run = run_with<read_translations_batch_import, run_translations_batch_import>},
      {.word = "coverage",
       .about = "Show translation coverage for a locale",
       .grammar = translations_coverage_arguments,
       .read = check_with<read_translations_coverage>,
       .run = run_with<read_translations_coverage, run_translations_coverage>},
  };
  return rows;
}

}  // namespace zv::cli::commands::oa
