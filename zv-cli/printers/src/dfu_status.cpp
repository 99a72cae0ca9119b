#include <zv/cli/printers/dfu_status.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/hex.hpp>
#include <zv/protocol/ondrel_binding.hpp>

namespace zv::cli::commands::printers {

std::string dfu_status_line(const DfuStatusDetail& s) {
  return fmt::format("DFU mode={} phase={} outcome={} session={} image_confirmed={}", s.mode, s.phase, s.outcome,
                     core::hex::encode(s.session), s.image_confirmed);
}

std::string dfu_session_line(const DfuStatusDetail& s) {
  return fmt::format("Connected DFU Ondrel session: session={} phase={} outcome={} image_confirmed={}",
                     core::hex::encode(s.session), s.phase, s.outcome, s.image_confirmed);
}

std::string dfu_status_json(const DfuStatusDetail& s) { return s.to_json_value().dump(); }

}  // namespace zv::cli::commands::printers
