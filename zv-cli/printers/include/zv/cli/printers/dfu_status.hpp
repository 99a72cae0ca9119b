#pragma once
// The printers of the status of an adapter in persistent Peripheral DFU mode. Each returns the
// text and prints nothing; the JSON form is the record's own.

#include <string>

namespace zv::protocol::ondrel_binding {
struct DfuStatusDetail;
}  // namespace zv::protocol::ondrel_binding

namespace zv::cli::commands::printers {

using zv::protocol::ondrel_binding::DfuStatusDetail;

// `dfu-status` and the session's `dfu status`:
// "DFU mode=1 phase=2 outcome=0 session=0011223344556677 image_confirmed=true".
std::string dfu_status_line(const DfuStatusDetail& s);
// The line a DFU session opens with: "Connected DFU Ondrel session: session=0011223344556677
// phase=2 outcome=0 image_confirmed=true".
std::string dfu_session_line(const DfuStatusDetail& s);
// The record's JSON form as one compact object, members in byte order of their names.
std::string dfu_status_json(const DfuStatusDetail& s);

}  // namespace zv::cli::commands::printers
