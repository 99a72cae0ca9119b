// An external recogniser's standard output from arbitrary bytes, as the voice commands read it
// after the recogniser ran: refused with a message, or an outcome whose status says whether a
// phrase came, whose phrase is trimmed UTF-8 text, whose confidences are numbers, and whose
// answer is kept as the value tree it was read from (an object, or an array of the fields).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/unicode.hpp>
#include <zv/voice/recognizer.hpp>

namespace rec = zv::voice::recognizer;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("recognizer answer fuzz: ") + what);
}

void check_confidence(const std::optional<float>& c) {
  check(!c || std::isfinite(*c), "a confidence that is no finite number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto outcome = rec::read_external_answer(text);
  if (!outcome) {
    check(!outcome.error().message().empty(), "a refusal without a message");
    return 0;
  }
  check(outcome->backend == "external", "an outcome of another backend");
  check(outcome->status == (outcome->phrase ? rec::status::match : rec::status::no_match),
        "a status that disagrees with the phrase");
  if (outcome->phrase) {
    check(!outcome->phrase->empty() && zv::core::trim(*outcome->phrase) == *outcome->phrase,
          "a phrase that is empty or not trimmed");
    check(zv::core::is_valid_utf8(*outcome->phrase), "a phrase that is not UTF-8");
  }
  check_confidence(outcome->confidence);
  for (const auto& a : outcome->alternatives) {
    check(zv::core::is_valid_utf8(a.phrase), "an alternative that is not UTF-8");
    check_confidence(a.confidence);
    (void)rec::alternative_to_json(a).dump();
  }
  // A record reads from an object or from an array of its fields in order; either is kept.
  check(outcome->raw && (outcome->raw->is_object() || outcome->raw->is_array()), "an answer read without its value tree");
  return 0;
}
