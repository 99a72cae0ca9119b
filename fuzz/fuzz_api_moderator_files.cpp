// The moderators' input files from arbitrary bytes, read as `oa` reads them: the game-skill
// manifest (`oa game-skills validate|sync`), the hot-game sync file (`oa hot-games sync`) and the
// translation batch (`oa translations batch-import`). Each reads or is refused with a message;
// what reads writes back to the same records, the validation report counts what it says, and
// every request body the commands build from it can be written.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/oa.hpp>
#include <zv/api/skill_manifest.hpp>
#include <zv/cli/oa/oa.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/json_record.hpp>

#include "support/scratch.hpp"

namespace j = zv::core::json;
namespace oa = zv::api::endpoints::oa;
namespace manifest = zv::api::skill_manifest;

namespace {

// Writes the value, reads that text as T again and compares with T's own operator==, so a field
// that the writer drops or the reader alters is caught. The results are dereferenced right after
// their checks, which relies on fatal not returning.
template <class T>
void check_round_trip(const T& value, const char* what) {
  auto text = j::to_text(value);
  if (!text) zv::core::fatal(std::string("moderator fuzz: ") + what + " that was read cannot be written");
  auto back = j::read<T>(*text);
  if (!back || !(*back == value)) zv::core::fatal(std::string("moderator fuzz: ") + what + " does not read back");
}

void check_manifest(const std::string& text) {
  auto m = manifest::parse_skill_manifest(text);
  if (!m) {
    // Refusal is a valid outcome, but only with this exact prefix: a change to the parser's
    // wording has to be made here as well.
    if (!m.error().starts_with("Invalid game skill manifest JSON: ")) zv::core::fatal("moderator fuzz: manifest text");
    return;
  }
  check_round_trip(*m, "a manifest");
  const auto report = manifest::validate(*m);
  const auto ready = manifest::ready_manifest_items(*m);
  // Ready and skipped need not add up to the total: of 5 items, 3 ready and 1 skipped pass, while
  // 3 and 3 make 6 and fail.
  if (report.total_items != m->items.size() || report.ready_items != ready.size() ||
      report.ready_items + report.skipped_items > report.total_items)
    zv::core::fatal("moderator fuzz: the report miscounts");
  const auto value = report.to_value();
  // Compares a JSON value with a bool, so "ok" has to be a JSON boolean: the number 1 does not
  // equal true.
  if (value["ok"] != report.errors.empty()) zv::core::fatal("moderator fuzz: report ok");
  (void)zv::api::client::write_json_value(value);
  // Made an array at once: a default json is null, and with no ready item the body would carry
  // null instead of [].
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : ready) {
    items.push_back(item.to_value());
    // Reads the item back from the JSON just appended, so what is compared is the value that goes
    // into the request body.
    auto back = j::from_value<oa::GameSkillBulkItem>(items.back());
    if (!back || !(*back == item)) zv::core::fatal("moderator fuzz: a sent skill is not the manifest's");
  }
  (void)zv::api::client::write_json_value(nlohmann::json{{"dry_run", true}, {"items", std::move(items)}});
}

void check_hot_games(const std::string& text) {
  auto items = j::read<std::vector<oa::HotGameSyncItem>>(text);
  if (!items) return;
  check_round_trip(*items, "a hot-game list");
  nlohmann::json games = nlohmann::json::array();
  for (const auto& item : *items)
    games.push_back(
        nlohmann::json{{"hot_id", item.hot_id}, {"is_visible", item.is_visible}, {"sort_order", item.sort_order}});
  (void)zv::api::client::write_json_value(nlohmann::json{{"games", std::move(games)}});
}

void check_translations(const std::string& text) {
  auto items = j::read<std::vector<oa::GameTranslationInput>>(text);
  if (!items) return;
  check_round_trip(*items, "a translation batch");
  nlohmann::json translations = nlohmann::json::array();
  for (const auto& item : *items) {
    // Fatal on failure, because the same items have just been written as text in the round trip.
    auto value = j::to_value(item);
    if (!value) zv::core::fatal("moderator fuzz: a translation cannot be sent");
    translations.push_back(std::move(*value));
  }
  (void)zv::api::client::write_json_value(nlohmann::json{{"translations", std::move(translations)}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = zv::fuzz::scratch() / "moderator.json";
  zv::fuzz::write_file(path, std::span(data, size));
  // Goes through a real file so that the reader's own refusals are exercised too; text that passes
  // is given to all three checks, whichever format it resembles.
  auto text = zv::cli::commands::oa::read_text_file(path.string());
  if (!text) {
    if (text.error().empty()) zv::core::fatal("moderator fuzz: unreadable without a reason");
    return 0;
  }
  check_manifest(*text);
  check_hot_games(*text);
  check_translations(*text);
  return 0;
}
