#include <zv/cli/app/confirmation.hpp>

#include <string>

#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>

namespace zv::cli::app {

Consent consent(const output::Sink& sink, bool yes, std::string_view action) {
  if (yes) return Consent::given;
  if (!sink.json()) return Consent::ask;
  output::print_json_error("confirmation required: pass --yes to " + std::string(action));
  return Consent::refused;
}

}  // namespace zv::cli::app
