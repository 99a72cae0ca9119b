#pragma once

// The fields of `macro set` that `ble macro` and `ondrel macro` read alike: the macro, its
// trigger, its output and its timing, and the dry run and readback. Each family reads its link
// (device id and session key and wait over BLE, device id and --json over USB) beside them. Here
// because both macro grammars stand on the Joy-Con 2 grammar pieces, and Joy-Con 2 sources are
// what a macro triggers on.

#include <zv/args/matches.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::cli::commands::jc2 {

void read_macro_set_fields(zv::args::Reader& r, zv::protocol::ondrel_macro::MacroSetFields& set);

}  // namespace zv::cli::commands::jc2
