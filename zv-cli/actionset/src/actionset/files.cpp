// `actionset export`, `validate` and `import`: action sets as local JSON files.
#include "commands.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/files.hpp>
#include <zv/actionset/service.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/codec/json_text.hpp>
#include <zv/core/json.hpp>
#include <zv/core/terminal_text.hpp>

#include "chosen_record.hpp"

namespace zv::cli::commands::actionset {

namespace {

// The group array of a local file, or the status after the red line.
std::expected<json, int> read_groups_file(const std::string& file) {
  std::error_code ec;
  // The error_code overload reports trouble through ec instead of throwing, so a path that cannot
  // be examined ends here as not found.
  if (!std::filesystem::exists(file, ec)) return std::unexpected(out::fail("File not found: " + file));
  // The size limit goes in with the read, so an oversized file is turned down before any JSON
  // parsing starts.
  auto text = zv::actionset::files::read_text_file(file, zv::actionset::files::max_document_bytes);
  if (!text) return std::unexpected(out::fail("Cannot read file: " + text.error()));
  auto parsed = zv::codec::json_text::parse(*text);
  if (!parsed) return std::unexpected(out::fail("Invalid JSON syntax."));
  auto groups = svc::extract_action_groups(*parsed);
  if (!groups) {
    return std::unexpected(
        out::fail("File must contain an ActionGroup array or an export object with an \"actionGroups\" field."));
  }
  return std::move(*groups);
}

}  // namespace

// Fetches the record and decodes its document in one step, then wraps both with the current time.
// The status carried by a failed fetch, choice or decode is returned as it stands.
asio::awaitable<int> run_export(const Export& args, zv::cli::app::Context& ctx) {
  auto chosen = co_await fetch_choose_decode(ctx, args.id, "This action set has no config_value to export.");
  if (!chosen) co_return chosen.error();
  const json& doc = chosen->document;
  auto exported =
      svc::build_export_document(chosen->record, doc, svc::export_timestamp(std::chrono::system_clock::now()));
  std::string text = zv::core::json::write(exported, zv::core::json::Style::pretty);
  if (!args.output) {
    // Without -o the document goes to standard output, as the help text says.
    out::write_json_stdout(text);
    co_return 0;
  }
  std::error_code ec;
  std::filesystem::path chosen_path = *args.output;
  // canonical needs an existing path, hence the exists test. For a symbolic link it yields the
  // real target, so the write is aimed at the file behind the link and not at the link itself.
  std::filesystem::path absolute =
      std::filesystem::exists(chosen_path, ec) ? std::filesystem::canonical(chosen_path, ec) : std::filesystem::path{};
  // A new file, or one that could not be resolved, is placed under the current directory. An
  // absolute right-hand side replaces the left: from /work, a.json becomes /work/a.json while
  // /tmp/a.json stays as it is.
  if (absolute.empty() || ec) absolute = std::filesystem::current_path(ec) / chosen_path;
  auto written = zv::actionset::files::write_file_atomic(absolute, text);
  if (!written) co_return out::fail("Failed to write file: " + written.error());
  // The name as given may hold a line feed: escaped, it cannot start a line of its own.
  ctx.out().print_green(
      fmt::format("Exported {} group(s) to: {}", doc.size(), zv::core::escape_controls(absolute.string())));
  ctx.out().print_dim(fmt::format("Edit the file, then run: zentravoke actionset import {} {}", args.id,
                                  zv::core::escape_controls(*args.output)));
  co_return 0;
}

// Works on the local file alone, without login or network. Exit status is 0 for a valid set and 1
// for an invalid one in both output modes, so scripts can rely on it with or without JSON output.
int run_validate(const Validate& args, const zv::cli::app::Context& ctx) {
  auto groups = read_groups_file(args.file);
  if (!groups) return groups.error();
  // There is no cloud record here to name a device, so type 0 is passed. Import normalizes with
  // the record's own device type, and its result can therefore differ from this one.
  auto normalized = codec::normalize_action_set(*groups, 0);
  if (!normalized) return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (ctx.json()) {
    std::string text = "{\n  \"valid\": " + std::string(report.valid ? "true" : "false") + ",\n  \"errors\": ";
    std::string errors = zv::core::json::write(json(report.errors), zv::core::json::Style::pretty);
    // Indent the array's inner lines under the object.
    for (char ch : errors) {
      // Line feeds inside JSON strings are written as escapes, so a raw one is always layout and
      // extra spaces after it cannot alter an error text.
      text += ch;
      if (ch == '\n') text += "  ";
    }
    out::write_json_stdout(text + "\n}");
    return report.valid ? 0 : 1;
  }
  if (report.valid) {
    ctx.out().print_green(fmt::format("Valid — {} group(s) passed all checks.", normalized->size()));
    return 0;
  }
  print_invalid("Validation failed", report);
  return 1;
}

// The order is read, fetch, normalize, validate, ask, encode, upload. A bad file fails before any
// request is made, and nothing is sent until the set is valid and the user has agreed.
asio::awaitable<int> run_import(const Import& args, zv::cli::app::Context& ctx) {
  auto groups = read_groups_file(args.file);
  if (!groups) co_return groups.error();
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  // The record supplies the device type for normalizing, which is why this has to wait for the
  // fetch. The same type is used again for encoding, and the two must agree.
  auto normalized = codec::normalize_action_set(*groups, codec_type(r.device_type));
  if (!normalized) co_return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (!report.valid) {
    print_invalid("Normalized action set is invalid", report);
    co_return 1;
  }
  const std::size_t n = normalized->size();
  auto asked = cloud_session::confirm(
      fmt::format("Upload {} group(s) to action set {}? This will overwrite existing content.", n, args.id), args.yes);
  // Declining is a normal outcome, not a failure: the command ends with status 0 and uploads
  // nothing.
  const bool go_on = co_await std::move(asked);
  if (!go_on) {
    ctx.out().print_dim("Aborted.");
    co_return 0;
  }
  auto share = codec::encode_action_set_share(*normalized, codec_type(r.device_type));
  if (!share) co_return out::fail("Failed to encode: " + share.error().message());
  int status = co_await upload_share(*chosen.cloud, r, std::move(*share));
  if (status != 0) co_return status;
  ctx.out().print_green(fmt::format("Uploaded {} group(s) to action set {}.", n, args.id));
  co_return 0;
}

}  // namespace zv::cli::commands::actionset
