// A rule pack from arbitrary bytes: whatever reads must validate, compile and run over a few
// frames without fault (the interpreter folds constants, so packs of constants alone matter
// too), and its canonical text must read back to the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zv/core/fatal.hpp>
#include <zv/perception/dsl/interpreter.hpp>
#include <zv/perception/dsl/ir.hpp>
#include <zv/perception/pose.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dsl = zv::perception::dsl;
  namespace pose = zv::perception::pose;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pack = dsl::parse_rule_pack(text);
  if (!pack) {
    if (pack.error().empty()) zv::core::fatal("rule pack fuzz: failure without a message");
    return 0;
  }
  (void)dsl::validate_rule_pack(*pack);
  (void)dsl::rule_pack_warnings(*pack);
  const std::string canonical = pack->serialize(true);
  auto again = dsl::parse_rule_pack(canonical);
  if (!again || again->serialize(true) != canonical) zv::core::fatal("rule pack fuzz: canonical text does not read back");

  dsl::interpreter::RuleInterpreter interp(std::move(*pack));
  pose::Pose26 frame = pose::empty_pose();
  for (std::uint64_t i = 0; i < 4; ++i) {
    // Every joint seen on odd frames, none on even ones.
    for (auto& j : frame.joints) j = i % 2 ? pose::JointPoint{0.25F, 0.75F, 0.5F, 0.9F} : pose::JointPoint{};
    (void)interp.evaluate(frame.joints, i * 33'000'000ULL);
  }
  return 0;
}
