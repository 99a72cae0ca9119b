#pragma once

// The arguments by which an `ondrel` record reaches its adapter over USB, for every grammar
// source of the family: the device id and --json, each with or without its help text.

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ondrel {

inline zv::args::Arg usb_device(const char* help = nullptr) {
  zv::args::Arg a = zv::args::Arg::option("device_id");
  if (help) a.help(help);
  return a;
}

inline zv::args::Arg json_flag(const char* help = nullptr) {
  zv::args::Arg a = zv::args::Arg::flag("json");
  if (help) a.help(help);
  return a;
}

}  // namespace zv::cli::commands::ondrel
