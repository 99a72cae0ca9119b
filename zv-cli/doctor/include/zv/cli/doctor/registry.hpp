#pragma once
// The doctor's sections, the record of one check's outcome, the severity rule and the two
// report forms (coloured text lines and one JSON array).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

namespace zv::cli::commands::doctor::registry {

enum class Section : std::uint8_t { env, perms, bt, usb, kmouse, ort, assets, camera, ondrel, perception, ipc };

// Every section, in run order.
inline constexpr std::array<Section, 11> ALL_SECTIONS{
    Section::env,    Section::perms,  Section::bt,         Section::usb, Section::kmouse, Section::ort,
    Section::assets, Section::camera, Section::ondrel, Section::perception, Section::ipc};

std::string_view section_name(Section s);
// Exact match (case matters); "all" and unknown names are errors with their message.
std::expected<Section, std::string> section_from_name(std::string_view name);

enum class CheckSeverity : std::uint8_t { info = 0, warn = 1, error = 2 };
std::string_view severity_name(CheckSeverity s);

struct CheckResult {
  std::string name;
  bool passed = false;
  CheckSeverity severity = CheckSeverity::info;
  std::string message;
  std::optional<std::string> hint;

  static CheckResult pass(std::string name, std::string message);
  static CheckResult warn(std::string name, std::string message);
  static CheckResult fail(std::string name, std::string message);
  CheckResult with_hint(std::string hint) &&;
};

struct SectionReport {
  Section section = Section::env;
  std::vector<CheckResult> results;
};

// The worst severity among failed results (0, 1 or 2), or 3 when nothing failed.
inline constexpr int no_failure = 3;
int worst_severity(const std::vector<CheckResult>& results);

asio::awaitable<SectionReport> run_section(Section section);
asio::awaitable<std::vector<SectionReport>> run_sections(std::vector<Section> sections);

// ---- Report forms -------------------------------------------------------------------------

struct ReportLine {
  bool to_stderr = false;
  std::string text;  // with its colour codes, without the line end
};

struct TextReport {
  std::vector<ReportLine> lines;  // headers, results, hints and the summary, in print order
  int status = 0;                 // 0 all passed, 1 warnings, 2 failures
};

TextReport text_report(const std::vector<SectionReport>& reports);
// The array of reports with members in record order; no member is ever null. Nothing when
// a text cannot be written as JSON.
std::optional<std::string> json_report(const std::vector<SectionReport>& reports);

}  // namespace zv::cli::commands::doctor::registry
