// The manifest of an installed keyword model from arbitrary text, as `voice model install`
// checks an existing model folder before it keeps it: accepted only when it names the model
// and holds its archive digest, else refused with the manifest's name and the reason. The
// first line of the input is the model id, the rest the manifest.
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
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto cut = in.find('\n');
  const std::string_view id = in.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
  auto ok = recognizer::check_model_manifest(text, id);
  if (!ok) {
    if (!ok.error().starts_with(recognizer::model_manifest_name))
      zv::core::fatal("manifest fuzz: reason without the name");
    return 0;
  }
  auto tree = zv::core::json::parse(text);
  if (!tree || !tree->is_object() || !(*tree)["model_id"].is_string() || (*tree)["model_id"].get<std::string>() != id)
    zv::core::fatal("manifest fuzz: a manifest of another model accepted");
  return 0;
}
