#include <zv/cli/jc2/files.hpp>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/data_folder.hpp>
#include <zv/platform/folders.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::jc2 {
namespace fs = std::filesystem;
namespace pj = zv::protocol::jc2;

std::string shown_path(std::string_view path) { return core::escape_controls(path); }

std::string mapping_exported_text(const std::string& path) {
  return fmt::format("JC2 v0.07 mapping exported to '{}'.", shown_path(path));
}

FileResult<std::string> read_text_file(const std::string& path) {
  auto text = platform::files::read_regular_file_bounded(path, max_mapping_file_bytes);
  if (!text && text.error().too_large)
    return std::unexpected(fmt::format("Failed to read '{}': the file is larger than {} MiB", shown_path(path),
                                       max_mapping_file_bytes >> 20));
  if (!text)
    return std::unexpected(
        fmt::format("Failed to read '{}': {}", shown_path(path), platform::files::read_failure_reason(text.error())));
  return std::move(*text);
}

FileResult<nlohmann::json> parse_json_text(const std::string& path, std::string_view text) {
  auto v = core::json::parse(text);
  if (!v) return std::unexpected(fmt::format("Invalid JSON in '{}': {}", shown_path(path), v.error().message()));
  return std::move(*v);
}

FileResult<std::pair<std::string, nlohmann::json>> field_assignment(std::string_view text) {
  return adapter_words::field_assignment(text);
}

FileResult<nlohmann::json> parse_mapping_fields(const std::vector<std::string>& fields) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& f : fields) {
    auto a = field_assignment(f);
    if (!a) return std::unexpected(a.error());
    object[a->first] = std::move(a->second);
  }
  return object;
}

FileResult<nlohmann::json> read_mapping_json_file(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(text.error());
  return parse_json_text(path, *text);
}

FileResult<nlohmann::json> read_mapping_patch_file(const std::string& path) {
  auto v = read_mapping_json_file(path);
  if (!v) return v;
  if (!v->is_object())
    return std::unexpected(fmt::format("Mapping patch '{}' must be a JSON object", shown_path(path)));
  return v;
}

FileResult<pj::Jc2MappingV7Config> load_mapping_v7_file(const std::string& path, bool finalize) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(text.error());
  auto table = pj::Jc2MappingV7Config::deserialize_json(*text);
  if (!table) return std::unexpected(fmt::format("Invalid JSON in '{}': {}", shown_path(path), table.error().message));
  if (finalize) table->finalize();
  // The blob form is what the adapter would receive: decode it to apply every check.
  auto decoded = pj::Jc2MappingV7Config::parse(table->to_bytes());
  if (!decoded) return std::unexpected("invalid mapping v7: " + decoded.error().message());
  return std::move(*decoded);
}

FileResult<void> write_file_atomic(const std::string& path, std::string_view text) {
  auto written = platform::files::write_shared_file_in_folders(path, text);
  if (!written) return std::unexpected(std::generic_category().message(written.error().error));
  return {};
}

FileResult<void> write_mapping_json(const std::string& path, const pj::Jc2MappingV7Config& table) {
  return write_file_atomic(path, table.write_json(true));
}

FileResult<std::string> mapping_cache_path(std::string_view id) {
  auto base = platform::folders::data_dir();
  if (!base) base = platform::folders::config_dir();
  if (!base) return std::unexpected(platform::folders::message(base.error()));
  return (*base / "zentravoke" / fmt::format("jc2-mapping-{}.json", id)).string();
}

FileResult<void> save_mapping_cache(std::string_view id, const nlohmann::json& value) {
  // The id is a device id typed by the user: it must stay one file name inside the folder.
  if (id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..")
    return std::unexpected(fmt::format("'{}' cannot name a cache file", id));
  auto path = mapping_cache_path(id);
  if (!path) return std::unexpected(path.error());
  auto written = write_file_atomic(*path, core::json::write_pretty(value));
  if (!written) return std::unexpected(fmt::format("{}: {}", *path, written.error()));
  return {};
}

}  // namespace zv::cli::commands::jc2
