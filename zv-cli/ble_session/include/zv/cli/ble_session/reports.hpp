#pragma once
// The Joy-Con 2 texts the session shows, in its namespace: the status and family printers'
// (zv/cli/printers/jc2_status.hpp, jc2_family.hpp), each returning the text and printing nothing,
// and the reports it shares with the device commands (zv/cli/device_common/reports.hpp).

#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/cli/jc2/words.hpp>
#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>

namespace zv::cli::commands::ble::session {
// `jc2::` in the session's code is the Joy-Con 2 code both device families share.
namespace jc2 = zv::cli::commands::jc2;
using printers::format_jc2_state_line;
using printers::format_jc2_status;
using printers::family_label;
using printers::format_family_report;
using printers::format_family_report_json;
using printers::format_jc2_family;
using printers::json_name_field;
using zv::cli::commands::device_common::jc2_connected_side;
using zv::cli::commands::device_common::format_pressed_buttons;
using zv::cli::commands::device_common::print_mapping_v7;
}  // namespace zv::cli::commands::ble::session
