// The action-set reader: JSON text from local files and patch inputs goes
// through validation, normalization, encoding and the edits without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/json_text.hpp>
#include <zv/codec/mutation.hpp>

// The first byte steers the run and the rest is the JSON text. Its bits are reused, so the choices
// are not independent: 75 gives device type 0, path index 9 % 6 = 3 ("/0/name"), patch kind 1 and
// a last edit field of 3.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte, data[0] would read past the input and size - 1 would wrap.
  if (size < 1) return 0;
  namespace as = zv::codec::actionset;
  namespace mu = zv::codec::mutation;
  std::uint8_t control = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto value = zv::codec::json_text::parse(text);
  if (!value) return 0;
  std::uint32_t device_type = control % 5;

  auto report = as::validate_action_set(*value);
  // Traps both ways: a valid report that lists errors, and an invalid one that lists none.
  if (report.valid != report.errors.empty()) __builtin_trap();
  (void)zv::codec::json_text::write_compact(*value);

  auto normalized = as::normalize_action_set(*value, device_type);
  // A refusal to normalize is an accepted outcome; the edits below then start from the parsed
  // value. Once normalized, a document must also encode and decode back equal.
  if (normalized) {
    // Normalizing twice changes nothing.
    auto twice = as::normalize_action_set(*normalized, device_type);
    if (!twice || *twice != *normalized) __builtin_trap();
    auto share = as::encode_action_set_share(*normalized, device_type);
    if (!share) __builtin_trap();
    auto back = as::decode_share_string(*share);
    if (!back || *back != *normalized) __builtin_trap();
    (void)as::validate_action_set(*normalized);
  }

  // The same text as a patch value and as a skill payload.
  nlohmann::json doc = normalized ? *normalized : *value;
  static constexpr std::string_view paths[] = {"/0/actions/-", "/3/actions/1", "/-", "/0/name",
                                               "/2/joyCon2CustomMapping/mappingV7/entries/0", "/"};
  auto path = paths[(control >> 3) % std::size(paths)];
  // Two bits give 0 to 3, and the modulo folds 3 onto 0, so the cast stays within 0 to 2.
  auto op = static_cast<mu::PatchOpKind>((control >> 6) % 3);
  (void)mu::apply_json_patch(doc, op, path, *value);
  mu::SkillPayloadEdit edit{"LowerBodyActions", "Jumping", *value, static_cast<std::int32_t>(control % 4)};
  (void)mu::apply_skill_operation(doc, edit);
  (void)as::validate_action_set(doc);
  // Checked first because operator[] throws on a non-object such as a string.
  if (value->is_object() && value->contains("mappingV7")) {
    std::vector<std::string> faults;
    as::validate_mapping_v7_json((*value)["mappingV7"], "m", faults);
    (void)as::merge_mapping_v7_json(nlohmann::json(), (*value)["mappingV7"]);
  }
  return 0;
}
