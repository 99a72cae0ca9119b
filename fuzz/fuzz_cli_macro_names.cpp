// macro-names.json from arbitrary bytes, as the macro commands of one adapter read and rewrite
// it: what reads is never a fault, a rewrite keeps the records of every other adapter as they
// were, and a second load and rewrite changes nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/cli/device_common/macro_cmd.hpp>
#include <zv/core/fatal.hpp>
#include <zv/platform/files.hpp>

#include "support/scratch.hpp"

using zv::cli::commands::device_common::MacroNames;

namespace {

constexpr std::string_view adapter = "usb:ZV0001";

std::string file_text(const std::filesystem::path& path) {
  auto text = zv::platform::files::read_file_bounded(path, 64u << 20);
  return text ? *text : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = zv::fuzz::scratch() / "config" / "zentravoke" / "macro-names.json";
  zv::fuzz::write_file(path, std::span(data, size));
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  MacroNames::load(std::string(adapter)).save();
  const std::string first = file_text(path);

  const auto before = nlohmann::json::parse(in, nullptr, false);
  const auto after = nlohmann::json::parse(first, nullptr, false);
  if (before.is_object()) {
    if (!after.is_object()) zv::core::fatal("macro names fuzz: the rewrite is no object");
    for (const auto& [key, value] : before.items())
      if (key != adapter && (!after.contains(key) || after[key] != value))
        zv::core::fatal("macro names fuzz: another adapter's record changed");
  }

  MacroNames::load(std::string(adapter)).save();
  if (file_text(path) != first) zv::core::fatal("macro names fuzz: a second rewrite changed the file");
  return 0;
}
