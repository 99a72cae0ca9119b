/*
 * Drives whole rules through RuleInterpreter frame by frame and checks when each modifier fires
 * and what the emission holds. frame() supplies a pose that makes the watched condition true or
 * false, and fire_times() feeds a series of such poses to a fresh interpreter and collects the
 * times that produced an emission. Tests that look at rule state, labels or several rules at once
 * keep their own interpreter, because state carries over from one evaluate call to the next. Times
 * are written in milliseconds and scaled to nanoseconds at the call.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zv::perception {
namespace interpreter_test {

using namespace testing;
using dsl::RuleModifier;
using dsl::interpreter::RuleEmission;
using dsl::interpreter::RuleInterpreter;

// Nanoseconds in one millisecond; evaluate takes its time in nanoseconds.
constexpr std::uint64_t ms = 1'000'000;

// A frame on which "nose" is visible or not; rules watch it with visible("nose").
pose::Joints frame(bool nose_on, bool wrist_on = true) {
  // Joints that are not set below keep their empty_pose value, which visible() reports as false.
  pose::Joints j = pose::empty_pose().joints;
  if (nose_on) j[pose::joint_from_name("nose")] = {0.5F, 0.5F, 0, 1};
  if (wrist_on) j[pose::joint_from_name("leftWrist")] = {0.2F, 0.3F, 0, 1};
  return j;
}

// Runs one rule over frames at the given times (ms) with the given `when`
// truth, and returns the times at which it fired.
std::vector<std::uint64_t> fire_times(const dsl::IrRule& r, const std::vector<std::uint64_t>& times,
                                      const std::vector<bool>& on = {}) {
  // A new interpreter for each call means that no activation or cooldown leaks from one
  // expectation into the next.
  RuleInterpreter interp(pack_of({r}));
  std::vector<std::uint64_t> fired;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // An empty `on` stands for true on all frames. Otherwise it needs one entry for each time,
    // since it is indexed without a bounds check.
    const bool nose_on = on.empty() || on[i];
    if (!interp.evaluate(frame(nose_on), times[i] * ms).empty()) fired.push_back(times[i]);
  }
  return fired;
}

// The step must be above 0 or the loop would not end. The last value is the largest multiple of
// step within the limit: every(33, 400) ends at 396.
std::vector<std::uint64_t> every(std::uint64_t step, std::uint64_t until) {
  std::vector<std::uint64_t> t;
  for (std::uint64_t v = 0; v <= until; v += step) t.push_back(v);
  return t;
}

using Times = std::vector<std::uint64_t>;

TEST(RuleInterpreter, EmptyPackEmitsNothing) {
  RuleInterpreter interp(pack_of({}));
  EXPECT_TRUE(interp.evaluate(frame(true), 0).empty());
  EXPECT_TRUE(dsl::interpreter::evaluate_frame(interp, frame(true), 33 * ms).empty());
}

TEST(RuleInterpreter, ClickFiresOncePerActivation) {
  const auto r = rule("c", RuleModifier::click, visible("nose"));
  EXPECT_EQ(fire_times(r, {0, 33, 66}), (Times{0}));
  // The false frame at 66 ends the first activation, so 99 starts a second one and fires again,
  // while 132 belongs to that same activation.
  EXPECT_EQ(fire_times(r, {0, 33, 66, 99, 132}, {true, true, false, true, true}), (Times{0, 99}));
  // A second frame within the same millisecond: since == now, but without a
  // cooldown the gate needs a later millisecond.
  RuleInterpreter interp(pack_of({r}));
  EXPECT_EQ(interp.evaluate(frame(true), 0).size(), 1U);
  // 500'000 ns is half a millisecond and truncates to 0, the same time as the first frame.
  EXPECT_EQ(interp.evaluate(frame(true), 500'000).size(), 0U);
}

TEST(RuleInterpreter, ClickCooldownSuppressesAWholeActivation) {
  const auto r = rule("c", RuleModifier::click, visible("nose"), 1000);
  Times t = {0, 33};
  std::vector<bool> on = {true, false};
  for (std::uint64_t v = 66; v <= 1500; v += 33) {
    t.push_back(v);
    on.push_back(true);
  }
  // The second activation starts at 66, inside the 1000 ms cooldown, and lasts until 1485. It
  // stays silent even after 1000, because a click that was suppressed at the start of its
  // activation is not made up for later.
  EXPECT_EQ(fire_times(r, t, on), (Times{0}));
  // After the cooldown a new activation fires again.
  EXPECT_EQ(fire_times(r, {0, 500, 1000, 1033}, {true, false, true, true}), (Times{0, 1000}));
}

TEST(RuleInterpreter, PressFiresOnEveryTrueFrame) {
  // A press takes no notice of its timings: neither the 1000 ms cooldown nor the 5 ms duration
  // holds back the frame at 33.
  const auto r = rule("p", RuleModifier::press, visible("nose"), 1000, 5);
  EXPECT_EQ(fire_times(r, {0, 33, 66, 99}, {true, true, false, true}), (Times{0, 33, 99}));
}

TEST(RuleInterpreter, ContinuousFiresOnEveryTrueFrame) {
  // The cooldown of 1000 ms does not thin out a continuous rule, which also fires on frames 1 ms
  // apart.
  const auto r = rule("k", RuleModifier::continuous, visible("nose"), 1000);
  EXPECT_EQ(fire_times(r, {0, 1, 2, 3}, {true, true, false, true}), (Times{0, 1, 3}));
}

TEST(RuleInterpreter, RepeatedCountsFromTheFiring) {
  // Without a cooldown a default wait applies: 99 ms after a firing is too early and 132 ms is
  // enough.
  EXPECT_EQ(fire_times(rule("r", RuleModifier::repeated, visible("nose")), every(33, 400)),
            (Times{0, 132, 264, 396}));
  // The wait runs from the frame that really fired, not from a fixed grid. After the firing at 66
  // the next is due at 116 and lands on 132, then 182 lands on 198. A 50 ms grid would have fired
  // at 165 instead.
  EXPECT_EQ(fire_times(rule("r", RuleModifier::repeated, visible("nose"), 50), every(33, 200)),
            (Times{0, 66, 132, 198}));
}

TEST(RuleInterpreter, RepeatedStoppedByWhenWaitsOnlyForItsCooldown) {
  const auto r = rule("r", RuleModifier::repeated, visible("nose"), 200);
  std::vector<bool> on = {true, false};
  Times t = {0, 33};
  for (std::uint64_t v = 66; v <= 300; v += 33) {
    t.push_back(v);
    on.push_back(true);
  }
  // The firing at 0 makes the rule due at 200. The frame at 198 is too early and 231 fires. Had
  // the wait started over with the reactivation at 66, it would have run to 266 and fired at 297.
  EXPECT_EQ(fire_times(r, t, on), (Times{0, 231}));
  // Without a cooldown the reactivation fires at once.
  EXPECT_EQ(fire_times(rule("r", RuleModifier::repeated, visible("nose")), {0, 33, 66}, {true, false, true}),
            (Times{0, 66}));
}

// While a precondition is false the pending wait is kept. The firing at 0 makes the rule due at
// 100, so 66 and 99 stay silent and 132 fires; the gap at 33 neither restarts the wait nor lets
// the rule fire early.
TEST(RuleInterpreter, RepeatedStoppedByPreconditionKeepsItsDueTime) {
  auto r = rule("r", RuleModifier::repeated, visible("nose"), 100);
  r.preconditions = {visible("leftWrist")};
  RuleInterpreter interp(pack_of({r}));
  Times fired;
  const std::pair<std::uint64_t, bool> steps[] = {{0, true}, {33, false}, {66, true}, {99, true}, {132, true}};
  for (auto [t, wrist] : steps) {
    // The nose stays visible throughout, so `when` is true on all five frames and just the
    // precondition changes.
    if (!interp.evaluate(frame(true, wrist), t * ms).empty()) fired.push_back(t);
  }
  EXPECT_EQ(fired, (Times{0, 132}));
  EXPECT_EQ(interp.state(0).fire_count, 2U);
}

TEST(RuleInterpreter, FalsePreconditionLeavesOtherStateAlone) {
  auto r = rule("d", RuleModifier::click, visible("nose"));
  // All preconditions have to hold. "bogus" is an unknown operator, which evaluates to the number
  // 0 and so counts as false.
  r.preconditions = {visible("leftWrist"), node("bogus")};
  RuleInterpreter interp(pack_of({r}));
  EXPECT_TRUE(interp.evaluate(frame(true, true), 0).empty());  // second precondition is 0
  // Although `when` is true, the activation has not begun, so no duration builds up behind a false
  // precondition.
  EXPECT_FALSE(interp.state(0).active);
  EXPECT_EQ(interp.state(0).fire_count, 0U);
}

TEST(RuleInterpreter, DurationFiresAfterBeingActiveLongEnough) {
  // A duration rule without a duration_ms does not fire, however long it is active.
  EXPECT_TRUE(fire_times(rule("d", RuleModifier::duration, visible("nose")), every(33, 2000)).empty());
  const auto fired = fire_times(rule("d", RuleModifier::duration, visible("nose"), std::nullopt, 500),
                                every(33, 660));
  // The activation starts at 0. The frame at 495 is short of 500 ms, 528 is the first beyond it,
  // and without a cooldown each later frame fires too.
  EXPECT_EQ(fired, (Times{528, 561, 594, 627, 660}));
  // With a cooldown of 100 ms the firing at 528 allows the next from 628, which is frame 660, and
  // that one allows 760, which is frame 792.
  EXPECT_EQ(fire_times(rule("d", RuleModifier::duration, visible("nose"), 100, 500), every(33, 800)),
            (Times{528, 660, 792}));
  // Leaving the activation restarts the count.
  EXPECT_EQ(fire_times(rule("d", RuleModifier::duration, visible("nose"), std::nullopt, 50),
                       {0, 33, 66, 99, 132, 165}, {true, true, false, true, true, true}),
            (Times{165}));
}

TEST(RuleInterpreter, FrameTimeIsTruncatedToMilliseconds) {
  auto r = rule("k", RuleModifier::continuous, visible("nose"));
  // The field prints the milliseconds since activation, which makes the interpreter's internal
  // clock visible in the label.
  r.emit.value = dsl::EmitKind::Continuous{"t", {{"d", node("duration")}}};
  RuleInterpreter interp(pack_of({r}));
  ASSERT_EQ(interp.evaluate(frame(true), 1'000'000).size(), 1U);
  // 1'999'999 ns is still millisecond 1, the one in which the activation began, so the duration
  // reads 0. One nanosecond later it reads 1.
  auto e = interp.evaluate(frame(true), 1'999'999);
  ASSERT_EQ(e.size(), 1U);
  EXPECT_EQ(e[0].label, R"(t:{"d":0.0})");
  EXPECT_EQ(interp.evaluate(frame(true), 2'000'000)[0].label, R"(t:{"d":1.0})");
}

TEST(RuleInterpreter, DiscreteLabelSplitsAtTheFirstDot) {
  struct C {
    const char* label;
    const char* group;
    const char* out;
  };
  // Text before the first dot replaces the rule's group, even when it is empty as in ".x". Without
  // a dot the whole label is kept and the group stays "legs".
  const C cases[] = {{"jump.start", "jump", "start"}, {"a.b.c", "a", "b.c"}, {"jump", "legs", "jump"},
                     {".x", "", "x"},                 {"x.", "x", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = rule("l", RuleModifier::press, truth(), std::nullopt, std::nullopt, c.label);
    r.group = "legs";
    RuleInterpreter interp(pack_of({r}));
    auto e = interp.evaluate(frame(true), 0);
    ASSERT_EQ(e.size(), 1U);
    EXPECT_EQ(e[0].group, c.group);
    EXPECT_EQ(e[0].label, c.out);
    EXPECT_TRUE(e[0].fired);
  }
}

TEST(RuleInterpreter, EmissionValueIsWhenLimitedToZeroOne) {
  struct C {
    const char* why;
    IrNode when;
    float value;
  };
  // The value is narrowed to float and limited to the range 0 to 1. For a vector its x counts,
  // while truth depends on all components: (-2, 1, 0) is true, so the rule fires, and its x of -2
  // is raised to 0.
  const C cases[] = {
      {"flag true", node("gt", {arg(1), arg(0)}), 1.0F},
      {"number 0.7 as f32", node("const", {arg(0.7)}), 0.7F},
      {"number above 1", node("const", {arg(3)}), 1.0F},
      {"vector gives its x", joint("leftHand"), 0.25F},
      {"vector with negative x is truthy and gives 0", joint("rightHand"), 0.0F},
  };
  pose::Joints j = frame(true);
  j[pose::joint_from_name("leftHand")] = {0.25F, 0, 0, 1};
  j[pose::joint_from_name("rightHand")] = {-2, 1, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RuleInterpreter interp(pack_of({rule("v", RuleModifier::press, c.when)}));
    auto e = interp.evaluate(j, 0);
    ASSERT_EQ(e.size(), 1U);
    EXPECT_EQ(e[0].value, c.value);
  }
}

TEST(RuleInterpreter, ContinuousLabelHoldsSortedFieldsAsJson) {
  auto r = rule("cur", RuleModifier::continuous, truth());
  r.group = "aim";
  r.emit.value = dsl::EmitKind::Continuous{
      "cursor",
      {{"dy", node("const", {arg(1)})},
       {"dx", node("const", {arg(0.25)})},
       {"cd", node("cooldown")},
       {"n\"q", node("div", {arg(1), arg(3)})},
       {"bad", node("div", {arg("inf"), arg(1)})}}};
  RuleInterpreter interp(pack_of({r}));
  auto e = interp.evaluate(frame(true), 40 * ms);
  ASSERT_EQ(e.size(), 1U);
  EXPECT_EQ(e[0].group, "aim");
  // The "cd" field is 0.0 because the firing at 40 ms is recorded before the fields are evaluated;
  // a rule that had not fired yet would have an infinite cooldown and print null, as "bad" does
  // for inf / 1. Keys come out sorted and escaped.
  EXPECT_EQ(e[0].label,
            R"(cursor:{"bad":null,"cd":0.0,"dx":0.25,"dy":1.0,"n\"q":0.3333333333333333})");
  EXPECT_EQ(e[0].value, 1.0F);
}

// Everything constant folds to literals, so the pack holds no operator with operands at all:
// evaluating it must not step through the (empty) operand table.
TEST(RuleInterpreter, ARuleOfConstantsAlone) {
  auto r = rule("k", RuleModifier::continuous, node("gt", {arg(2), arg(1)}));
  r.emit.value = dsl::EmitKind::Continuous{
      "cursor", {{"a", node("const", {arg(0.5)})}, {"b", node("mul", {arg(2), arg(3)})}, {"c", truth()}}};
  RuleInterpreter interp(pack_of({r}));
  // The second frame shows that evaluating a pack of literals leaves it usable for the next one.
  for (std::uint64_t t : {0, 40}) {
    auto e = interp.evaluate(frame(false, false), t * ms);
    ASSERT_EQ(e.size(), 1U);
    EXPECT_EQ(e[0].label, R"(cursor:{"a":0.5,"b":6.0,"c":1.0})");
  }
}

TEST(RuleInterpreter, WhenSeesTheStateThePreviousFramesLeft) {
  // Fires whenever more than 100 ms passed since its last firing (or never fired).
  const auto r = rule("w", RuleModifier::press, node("gt", {arg(node("cooldown")), arg(100)}));
  // Before the first firing the cooldown is infinite, so 0 fires. At 99 the value is 99, not above
  // 100, and at 132 it is 132. `when` must therefore be evaluated before the current firing is
  // recorded.
  EXPECT_EQ(fire_times(r, every(33, 300)), (Times{0, 132, 264}));
}

TEST(RuleInterpreter, SameIdRulesKeepTheirOwnState) {
  auto a = rule("dup", RuleModifier::click, visible("nose"), std::nullopt, std::nullopt, "first");
  auto b = rule("dup", RuleModifier::press, visible("nose"), std::nullopt, std::nullopt, "second");
  RuleInterpreter interp(pack_of({a, b}));
  auto e1 = dsl::interpreter::evaluate_frame(interp, frame(true), 0);
  ASSERT_EQ(e1.size(), 2U);
  EXPECT_EQ(e1[0].label, "first");
  EXPECT_EQ(e1[1].label, "second");
  auto e2 = dsl::interpreter::evaluate_frame(interp, frame(true), 33 * ms);
  // The click is still in the activation that began at 0 and stays silent, while the press fires
  // again. State belongs to the rule's position in the pack, not to its id.
  ASSERT_EQ(e2.size(), 1U);
  EXPECT_EQ(e2[0].label, "second");
  EXPECT_EQ(interp.state(0).fire_count, 1U);
  EXPECT_EQ(interp.state(1).fire_count, 2U);
}

TEST(RuleInterpreter, HugeTimingsDoNotWrapAround) {
  const std::uint64_t max = UINT64_MAX;
  // A limit of UINT64_MAX milliseconds is out of reach of these frames: the click stays silent on
  // its new activation at 66, the duration rule does not fire, and the repeated rule fires once.
  EXPECT_EQ(fire_times(rule("c", RuleModifier::click, visible("nose"), max), {0, 33, 66}, {true, false, true}),
            (Times{0}));
  EXPECT_TRUE(fire_times(rule("d", RuleModifier::duration, visible("nose"), std::nullopt, max),
                         every(33, 200)).empty());
  EXPECT_EQ(fire_times(rule("r", RuleModifier::repeated, visible("nose"), max), every(33, 200)), (Times{0}));
}

TEST(RuleInterpreter, BackwardTimestampsKeepEvaluating) {
  auto r = rule("b", RuleModifier::duration, visible("nose"), 10, 50);
  RuleInterpreter interp(pack_of({r}));
  const std::uint64_t times[] = {1000, 1100, 500, 400, 1200};
  std::size_t total = 0;
  // The activation begins at 1000. For the frame at 500 the unsigned difference 500 - 1000 would
  // wrap to a huge number and pass the 50 ms limit, so time before the start has to count as no
  // time elapsed.
  for (auto t : times) total += interp.evaluate(frame(true), t * ms).size();
  EXPECT_EQ(total, 2U);  // 1100 and 1200; the steps back never fire
}

}  // namespace interpreter_test
}  // namespace zv::perception
