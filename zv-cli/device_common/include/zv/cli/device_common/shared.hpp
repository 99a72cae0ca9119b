#pragma once
// The Joy-Con 2 words and files that `ble jc2` shares with `ondrel jc2`, seen from ble::jc2.

#include <zv/cli/jc2/files.hpp>
#include <zv/cli/jc2/words.hpp>

namespace zv::cli::commands::ble::jc2 {
using namespace zv::cli::commands::jc2;
}  // namespace zv::cli::commands::ble::jc2
