#include <zv/cli/doctor/registry.hpp>

#include <algorithm>

#include <zv/cli/app/output.hpp>
#include <zv/cli/doctor/checks.hpp>
#include <zv/core/json.hpp>

namespace zv::cli::commands::doctor::registry {

namespace out = zv::cli::app::output;

std::string_view section_name(Section s) {
  static constexpr std::array<std::string_view, 11> names{"env",    "perms",  "bt",     "usb",        "kmouse", "ort",
                                                          "assets", "camera", "ondrel", "perception", "ipc"};
  return names[static_cast<std::size_t>(s)];
}

std::expected<Section, std::string> section_from_name(std::string_view name) {
  for (Section s : ALL_SECTIONS)
    if (section_name(s) == name) return s;
  if (name == "all") return std::unexpected(std::string("use Section::ALL instead"));
  return std::unexpected("unknown section: " + std::string(name));
}

std::string_view severity_name(CheckSeverity s) {
  switch (s) {
    case CheckSeverity::info: return "info";
    case CheckSeverity::warn: return "warn";
    case CheckSeverity::error: return "error";
  }
  return "info";
}

CheckResult CheckResult::pass(std::string name, std::string message) {
  return {std::move(name), true, CheckSeverity::info, std::move(message), std::nullopt};
}
CheckResult CheckResult::warn(std::string name, std::string message) {
  return {std::move(name), false, CheckSeverity::warn, std::move(message), std::nullopt};
}
CheckResult CheckResult::fail(std::string name, std::string message) {
  return {std::move(name), false, CheckSeverity::error, std::move(message), std::nullopt};
}
CheckResult CheckResult::with_hint(std::string text) && {
  hint = std::move(text);
  return std::move(*this);
}

int worst_severity(const std::vector<CheckResult>& results) {
  int worst = -1;
  for (const auto& r : results)
    if (!r.passed) worst = std::max(worst, static_cast<int>(r.severity));
  return worst < 0 ? no_failure : worst;
}

asio::awaitable<SectionReport> run_section(Section section) {
  SectionReport report{.section = section, .results = {}};
  switch (section) {
    case Section::env: report.results = checks::env(checks::locate()); break;
    case Section::perms: report.results = checks::security(checks::locate()); break;
    case Section::assets: report.results = checks::assets(checks::locate()); break;
    case Section::ipc: {
      auto places = checks::locate();
      report.results = co_await checks::ipc(std::move(places));
      break;
    }
    default: {
      const std::string name(section_name(section));
      report.results.push_back(CheckResult::warn(name + "_not_implemented", name + " checks not yet implemented"));
    }
  }
  co_return report;
}

asio::awaitable<std::vector<SectionReport>> run_sections(std::vector<Section> sections) {
  std::vector<SectionReport> reports;
  for (Section s : sections) {
    auto report = co_await run_section(s);
    reports.push_back(std::move(report));
  }
  co_return reports;
}

int overall_status(const std::vector<SectionReport>& reports) {
  int overall = no_failure;
  for (const auto& r : reports) {
    const int worst = worst_severity(r.results);
    if (worst != no_failure) overall = overall == no_failure ? worst : std::max(overall, worst);
  }
  return overall == no_failure ? 0 : overall;
}

TextReport text_report(const std::vector<SectionReport>& reports) {
  TextReport t;
  auto out_line = [&](std::string text) { t.lines.push_back({false, std::move(text)}); };
  for (const auto& report : reports) {
    out_line(out::cyan("── " + std::string(section_name(report.section)) + " ──"));
    for (const auto& r : report.results) {
      const std::string tail = r.name + ": " + r.message;
      if (r.passed) {
        out_line(out::green("  ✓ " + tail));
        continue;
      }
      switch (r.severity) {
        case CheckSeverity::error: t.lines.push_back({true, out::red("  ✗ " + tail)}); break;
        case CheckSeverity::warn: out_line(out::yellow("  ⚠ " + tail)); break;
        case CheckSeverity::info: out_line(out::dim("  ℹ " + tail)); break;
      }
      if (r.hint) out_line(out::dim("\n    hint: " + *r.hint));
    }
  }
  t.status = overall_status(reports);
  switch (t.status) {
    case 2: t.lines.push_back({true, out::red("Some checks failed.")}); break;
    case 1: out_line(out::yellow("Some checks have warnings.")); break;
    default: out_line(out::green("All checks passed."));
  }
  return t;
}

std::optional<std::string> json_report(const std::vector<SectionReport>& reports) {
  zv::core::json::Writer w(zv::core::json::Style::pretty);
  w.begin_array();
  for (const auto& report : reports) {
    w.begin_object().key("section").string(section_name(report.section)).key("results").begin_array();
    for (const auto& r : report.results) {
      w.begin_object()
          .key("name").string(r.name)
          .key("passed").boolean(r.passed)
          .key("severity").string(severity_name(r.severity))
          .key("message").string(r.message);
      if (r.hint) w.key("hint").string(*r.hint);
      w.end_object();
    }
    w.end_array().end_object();
  }
  w.end_array();
  if (w.failed()) return std::nullopt;
  return w.take();
}

}  // namespace zv::cli::commands::doctor::registry
