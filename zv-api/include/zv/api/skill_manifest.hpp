#pragma once
// Offline checks of a game-skill manifest before its skills go to the cloud's bulk
// upsert. Every rule is visited for every item: a fault adds one line to the error
// list and never stops the pass.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/api/endpoints/oa.hpp>

namespace zv::api::skill_manifest {

using endpoints::oa::GameSkillBulkItem;
using endpoints::oa::GameSkillManifest;

// The error list and the counts of one pass.
struct Report {
  std::vector<std::string> errors;
  std::size_t total_items = 0;
  std::size_t ready_items = 0;
  std::size_t skipped_items = 0;
  std::size_t ready_operations = 0;

  bool ok() const { return errors.empty(); }
  // {"errors", "ok", "ready_items", "ready_operations", "skipped_items", "total_items"}.
  nlohmann::json to_value() const;
};

// An absent status counts as "ready".
bool is_ready(const GameSkillBulkItem& item);

Report validate(const GameSkillManifest& manifest);
// validate(manifest).to_value().
nlohmann::json validate_skill_manifest(const GameSkillManifest& manifest);

// Copies of the ready items, in manifest order: what a sync uploads.
std::vector<GameSkillBulkItem> ready_manifest_items(const GameSkillManifest& manifest);

// Reads manifest text; the error is "Invalid game skill manifest JSON: {reason}".
std::expected<GameSkillManifest, std::string> parse_skill_manifest(std::string_view text);

// The value checks, exposed for their tests. Each appends at most one line per
// fault to `errors`; `path` names the value in the lines.
void check_integer_range(std::vector<std::string>& errors, const nlohmann::json& value, std::int64_t min,
                         std::int64_t max, const std::string& path);
void check_unit_number(std::vector<std::string>& errors, const nlohmann::json& value, const std::string& path);
void check_byte_array(std::vector<std::string>& errors, const nlohmann::json& value, const std::string& path);
void check_card_kind(std::vector<std::string>& errors, const nlohmann::json& value, const std::string& path);
// `op` is the operation's path ("items[0].operations[1]").
void validate_operation_payload(std::vector<std::string>& errors, std::int32_t device_type,
                                const nlohmann::json& payload, const std::string& op);

}  // namespace zv::api::skill_manifest
