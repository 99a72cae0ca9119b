// The manifest of an installed keyword model from arbitrary text, as `voice model install`
// checks an existing model folder before it keeps it: accepted only when it is a JSON object
// holding the archive digest, else refused with the manifest's name and the reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/voice/models.hpp>

namespace recognizer = zv::voice::recognizer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ok = recognizer::check_model_manifest(text);
  if (!ok) {
    if (!ok.error().starts_with(recognizer::model_manifest_name))
      zv::core::fatal("manifest fuzz: reason without the name");
    return 0;
  }
  auto tree = zv::core::json::parse(text);
  if (!tree || !tree->is_object() || !(*tree)["archive_sha256"].is_string() ||
      (*tree)["archive_sha256"].get<std::string>().size() != 64)
    zv::core::fatal("manifest fuzz: a manifest without its digest accepted");
  return 0;
}
