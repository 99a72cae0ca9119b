#pragma once

// The option builders of the Joy-Con 2 grammars, `ble jc2` and `ondrel jc2` (and the macro
// grammars beside them): options and flags with or without a help text, the mapping file and the
// side flags of `imu`. The words built of them are in jc2_words.hpp.

#include <string>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::jc2::options {

using zv::args::Arg;
using zv::args::Command;

// Option and flag builders with an optional help text.
Arg text(std::string id, const char* help = nullptr);
Arg flag(std::string id, const char* help = nullptr);
Arg u8(std::string id, const char* help);
Arg i16(std::string id, const char* help);
// The required `--file` path.
Arg file();

inline constexpr const char* readback_help = "Read config back after write";

// `imu`: the three mutually exclusive side flags.
Command imu_side_flags(Command c);

}  // namespace zv::cli::commands::jc2::options
