#pragma once
// What `ble jc2` reads from the code it shares: the Joy-Con 2 words and files of `ble jc2` and
// `ondrel jc2` (zv/cli/jc2/), and the reports and mapping printouts of the device commands
// (zv/cli/device_common/reports.hpp), seen from ble::jc2.

#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/cli/jc2/words.hpp>

namespace zv::cli::commands::ble::jc2 {
using namespace zv::cli::commands::jc2;
using zv::cli::commands::device_common::MappingOptions;
using zv::cli::commands::device_common::format_pressed_buttons;
using zv::cli::commands::device_common::mapping_options;
using zv::cli::commands::device_common::print_legacy_mapping_write;
using zv::cli::commands::device_common::print_mapping_v7;
using zv::cli::commands::device_common::print_read_mapping_result;
}  // namespace zv::cli::commands::ble::jc2
