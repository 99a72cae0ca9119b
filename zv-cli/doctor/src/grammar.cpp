#include <zv/cli/doctor/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::doctor {

using namespace zv::cli::app::grammar_detail;

Command build_doctor_command(Command cmd) {
  return std::move(cmd)
      .group(ArgGroup("DoctorArgs").args({"section", "fix"}))
      .arg(Arg::option("section").help("Run only a specific section (env, perms, assets, ipc)"))
      .arg(Arg::flag("fix").help("Attempt automatic fixes for known issues"));
}

std::expected<DoctorArgs, zv::args::ReadError> parse_doctor_args(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  DoctorArgs a{.section = r.get<std::optional<std::string>>("section"), .fix = r.get<bool>("fix")};
  return finish(r, std::move(a));
}

}  // namespace zv::cli::commands::doctor
