#include <zv/cli/doctor/family.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/doctor/registry.hpp>

namespace zv::cli::commands::doctor {

namespace out = zv::cli::app::output;
namespace reg = zv::cli::commands::doctor::registry;

asio::awaitable<int> run(DoctorArgs args, const out::Sink& sink) {
  // --fix is accepted and repairs nothing yet.
  std::vector<reg::Section> sections(reg::ALL_SECTIONS.begin(), reg::ALL_SECTIONS.end());
  if (args.section && *args.section != "all") {
    auto one = reg::section_from_name(*args.section);
    if (!one) {
      out::write_line_stderr(out::red("Invalid section: " + one.error()));
      if (!sink.json())
        out::write_line_stdout(
            out::dim("Valid sections: env, perms, bt, usb, kmouse, ort, assets, camera, ondrel, perception, ipc, all"));
      co_return 1;
    }
    sections = {*one};
  }
  auto reports = co_await reg::run_sections(std::move(sections));
  auto text = reg::text_report(reports);
  if (sink.json()) {
    if (auto json = reg::json_report(reports)) out::write_json_stdout(*json);
    co_return text.status;
  }
  for (const auto& line : text.lines) {
    if (line.to_stderr)
      out::write_line_stderr(line.text);
    else
      out::write_line_stdout(line.text);
  }
  co_return text.status;
}

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_doctor_args(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  auto status = co_await run(std::move(*args), ctx.out());
  co_return status;
}

}  // namespace zv::cli::commands::doctor
