#include <zv/cli/jc2/grammar/jc2_options.hpp>

#include <utility>

namespace zv::cli::commands::jc2::options {

using zv::args::IntKind;

Arg text(std::string id, const char* help) {
  Arg a = Arg::option(std::move(id));
  if (help) a.help(help);
  return a;
}

Arg flag(std::string id, const char* help) {
  Arg a = Arg::flag(std::move(id));
  if (help) a.help(help);
  return a;
}

Arg u8(std::string id, const char* help) { return Arg::option(std::move(id)).integer(IntKind::u8).help(help); }
Arg i16(std::string id, const char* help) { return Arg::option(std::move(id)).integer(IntKind::i16).help(help); }
Arg file() { return Arg::option("file").path().required(true); }

Command imu_side_flags(Command c) {
  return std::move(c)
      .arg(flag("left", "Target left JoyCon2 only").conflicts_with("right").conflicts_with("both"))
      .arg(flag("right", "Target right JoyCon2 only").conflicts_with("left").conflicts_with("both"))
      .arg(flag("both", "Target both JoyCon2 controllers").conflicts_with("left").conflicts_with("right"));
}

}  // namespace zv::cli::commands::jc2::options
