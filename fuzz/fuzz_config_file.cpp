// The configuration file from arbitrary bytes: read as a configuration or refused with the
// reader's message; what reads must write a text that reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zv/cli/app/config/config.hpp>
#include <zv/core/fatal.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zv::cli::app::config::Config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = Config::from_file_text(text);
  if (!config) {
    if (config.error().empty()) zv::core::fatal("config fuzz: failure without a message");
    return 0;
  }
  const std::string written = config->to_file_text();
  // A value that is not UTF-8 cannot be written; the save reports it.
  if (written.empty()) return 0;
  auto again = Config::from_file_text(written);
  if (!again || again->to_file_text() != written) zv::core::fatal("config fuzz: written text does not read back");
  return 0;
}
