/*
 * Evaluates single expression nodes against one fixed pose and checks the results of two
 * evaluators: eval_node, which serves as the reference, and CompiledNode. The table tests give an
 * expected value for each node, and run_cases() puts it through both. The last test generates
 * random expression trees without expected values and requires the two evaluators to agree with
 * each other. A change to an operator therefore has to be made in both, or the tests fail. Pose,
 * rule state and current time reach an evaluation through EvalContext alone.
 */
#include <cmath>
#include <functional>
#include <optional>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zv::perception {
namespace operators_test {

using namespace testing;
using dsl::interpreter::CompiledNode;
using dsl::interpreter::EvalContext;
using dsl::interpreter::EvalValue;
using dsl::interpreter::RuleState;
using Kind = EvalValue::Kind;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

pose::Joints fixture_joints() {
  // Joints not set here stay as empty_pose leaves them. Changing a coordinate below changes
  // expected values in several tests.
  pose::Joints j = pose::empty_pose().joints;
  j[pose::joint_from_name("nose")] = {1, 2, 3, 0.9F};
  j[pose::joint_from_name("neck")] = {0, 0, 0, 1};
  // The shoulders are the unit vectors along x and y, which gives a cross product along z and an
  // angle of 90 degrees.
  j[pose::joint_from_name("leftShoulder")] = {1, 0, 0, 1};
  j[pose::joint_from_name("rightShoulder")] = {0, 1, 0, 1};
  j[pose::joint_from_name("leftHip")] = {0, 1, 0, 1};
  j[pose::joint_from_name("leftKnee")] = {0, 0.5F, 0.25F, 1};
  // The coordinates are not zero although the joint is absent, so a test can tell the zero vector
  // that `joint` returns from the stored numbers that `axis` returns.
  j[pose::joint_from_name("leftWrist")] = {5, 6, 7, 0};           // score 0: absent
  j[pose::joint_from_name("rightWrist")] = {1, 2, fnan, 0.01F};   // NaN z: still present
  j[pose::joint_from_name("rightEar")] = {fnan, 1, 1, 1};         // NaN x: absent
  j[pose::joint_from_name("leftHand")] = {0.25F, 0, 0, 1};
  j[pose::joint_from_name("rightHand")] = {-2, 1, 0, 1};
  return j;
}

// One table row: `why` labels a failure, and `expected` fixes the kind of the result as well as
// its value.
struct Case {
  const char* why;
  IrNode node;
  EvalValue expected;
};

EvalValue num(double d) { return EvalValue::number(d); }
EvalValue vec(double x, double y, double z) { return EvalValue::vector(x, y, z); }
EvalValue flag(bool b) { return EvalValue::boolean(b); }

void expect_value(const EvalValue& got, const EvalValue& want) {
  // The kind is part of the contract: a flag that is true and the number 1 are different results.
  EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(want.kind));
  const double g[3] = {got.x, got.y, got.z};
  const double w[3] = {want.x, want.y, want.z};
  // For a number or a flag only x is compared; y and z are ignored here.
  const int n = want.kind == Kind::Vector3 ? 3 : 1;
  for (int i = 0; i < n; ++i) {
    // NaN differs from itself and inf - inf is NaN, so a tolerance check could not succeed for
    // these values.
    if (std::isnan(w[i]) || std::isinf(w[i])) {
      EXPECT_TRUE(same_double(g[i], w[i])) << "component " << i << ": " << g[i];
    } else {
      // The tolerance is relative for large values and absolute below 1. For an expected 90 it is
      // 9e-11, for 1e12 it is 1, and for 0 it is 1e-12.
      EXPECT_NEAR(g[i], w[i], 1e-12 * std::max(1.0, std::fabs(w[i]))) << "component " << i;
    }
  }
}

// Every case runs through the reference evaluator and the compiled form.
void run_cases(const std::vector<Case>& cases, const RuleState& state = {}, std::uint64_t now = 0) {
  const pose::Joints joints = fixture_joints();
  // Without further arguments the cases run with a default rule state at time 0, which matters
  // just for the timing operators.
  const EvalContext ctx{joints, state, now};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    {
      // The braces end this trace before the second evaluation, so a failure names the evaluator
      // it came from.
      SCOPED_TRACE("reference");
      expect_value(dsl::interpreter::eval_node(c.node, ctx), c.expected);
    }
    {
      SCOPED_TRACE("compiled");
      expect_value(CompiledNode(c.node).eval(ctx), c.expected);
    }
  }
}

// Comparisons read their arguments as numbers, with a missing one as 0, so gt of 1 alone is 1 > 0.
// For "2" and "10" a text comparison would give true and the numeric one gives false. eq allows a
// difference up to about 1e-9: 0.3 and 0.1 + 0.2 differ by some 6e-17 and are equal, 1 and
// 1.000001 are not.
TEST(RuleOperators, ComparisonAndLogic) {
  // The logic operators judge truth differently. In `and` and `or` a string counts as false even
  // if it spells a number, whereas `not` reads "1" as the number 1. A number is true above 0.5, so
  // exactly 0.5 is false. A vector is true when a component is not zero, and NaN counts as not
  // zero. Without arguments, `and` and `not` are true and `or` is false.
  run_cases({
      {"gt of numbers", node("gt", {arg(2), arg(1)}), flag(true)},
      {"gt reads string arguments as numbers, not text", node("gt", {arg("2"), arg("10")}), flag(false)},
      {"comparison with NaN is false", node("gt", {arg("nan"), arg(-1)}), flag(false)},
      {"lt with NaN is false", node("lt", {arg(1), arg("NaN")}), flag(false)},
      {"ge on equal numbers", node("ge", {arg(1), arg(1)}), flag(true)},
      {"le", node("le", {arg(2), arg(1)}), flag(false)},
      {"eq within 1e-9", node("eq", {arg(0.3), arg(0.1 + 0.2)}), flag(true)},
      {"eq beyond 1e-9", node("eq", {arg(1), arg(1.000001)}), flag(false)},
      {"eq of two missing arguments compares 0 with 0", node("eq"), flag(true)},
      {"a missing comparison argument reads 0", node("gt", {arg(1)}), flag(true)},
      {"and without arguments", node("and"), flag(true)},
      {"or without arguments", node("or"), flag(false)},
      {"when_all is and", node("when_all", {arg(1), arg(0)}), flag(false)},
      {"when_any is or", node("when_any", {arg(0), arg(1)}), flag(true)},
      {"and: a string is never read as a number", node("and", {arg(1), arg("1")}), flag(false)},
      {"or passes over a string", node("or", {arg("1")}), flag(false)},
      {"or: string passed over, number decides", node("or", {arg("1"), arg(0.6)}), flag(true)},
      {"a number argument counts when above 0.5", node("and", {arg(0.5)}), flag(false)},
      {"a vector node counts by any non-zero component",
       node("and", {arg(joint("leftHand")), arg(node("gt", {arg(2), arg(1)}))}), flag(true)},
      {"a NaN vector component counts as not 0", node("or", {arg(joint("rightWrist"))}), flag(true)},
      {"zero vector is falsy", node("or", {arg(joint("neck"))}), flag(false)},
      {"not of the string 1 is false", node("not", {arg("1")}), flag(false)},
      {"not without arguments is true", node("not"), flag(true)},
      {"not of NaN is true", node("not", {arg("nan")}), flag(true)},
      {"and short-circuits on a frame-dependent node",
       node("and", {arg(visible("leftWrist")), arg(visible("nose"))}), flag(false)},
  });
}

// The operators with three or more operands, and deadzoneApply, return 0 when arguments are
// missing instead of filling them with 0: clamp of 5 and 0 gives 0. A divisor closer to zero than
// 1e-12 makes the quotient 0, while 1e-12 itself still divides.
TEST(RuleOperators, Arithmetic) {
  // Clamping to the upper limit first and the lower one last explains the crossed limits 2 and 1:
  // 0.5 stays 0.5 and 7 becomes 1, and both are then raised to 2. map_range of 5 from 0..10 to
  // 100..200 is 100 + 0.5 * 100 = 150, and 20 runs on to 300. deadzoneApply rescales what lies
  // outside the zone: (0.75 - 0.5) / (1 - 0.5) = 0.5, with the sign kept; a zone of 1 leaves 1 /
  // 0, which is infinity.
  run_cases({
      {"abs", node("abs", {arg(-2)}), num(2)},
      {"sign negative", node("sign", {arg(-3)}), num(-1)},
      {"sign of NaN is 0", node("sign", {arg("nan")}), num(0)},
      {"sign of 0", node("sign", {arg(0)}), num(0)},
      {"min ignores a NaN", node("min", {arg(1), arg("nan")}), num(1)},
      {"min ignores a NaN first", node("min", {arg("nan"), arg(2)}), num(2)},
      {"max", node("max", {arg(3), arg(1)}), num(3)},
      {"max ignores a NaN", node("max", {arg("nan"), arg(-4)}), num(-4)},
      {"add with unreadable text reads 0", node("add", {arg("abc"), arg(1)}), num(1)},
      {"sub", node("sub", {arg(5), arg(2)}), num(3)},
      {"mul", node("mul", {arg(2), arg(3)}), num(6)},
      {"div by 0 gives 0", node("div", {arg(1), arg(0)}), num(0)},
      {"div by 1e-13 gives 0", node("div", {arg(1), arg(1e-13)}), num(0)},
      {"div by 1e-12 divides", node("div", {arg(1), arg(1e-12)}), num(1e12)},
      {"div by a negative", node("div", {arg(1), arg(-0.5)}), num(-2)},
      {"div without arguments", node("div"), num(0)},
      {"lerp", node("lerp", {arg(0), arg(10), arg(0.25)}), num(2.5)},
      {"lerp with two arguments", node("lerp", {arg(1), arg(2)}), num(0)},
      {"clamp above", node("clamp", {arg(5), arg(0), arg(1)}), num(1)},
      {"clamp below", node("clamp", {arg(-1), arg(0), arg(1)}), num(0)},
      {"clamp inside", node("clamp", {arg(0.5), arg(0), arg(1)}), num(0.5)},
      {"clamp keeps NaN", node("clamp", {arg("nan"), arg(0), arg(1)}), num(nan)},
      {"clamp with lo above hi gives lo", node("clamp", {arg(0.5), arg(2), arg(1)}), num(2)},
      {"clamp with lo above hi gives lo for x above both", node("clamp", {arg(7), arg(2), arg(1)}), num(2)},
      {"clamp with two arguments", node("clamp", {arg(5), arg(0)}), num(0)},
      {"smoothstep middle", node("smoothstep", {arg(0), arg(1), arg(0.5)}), num(0.5)},
      {"smoothstep beyond", node("smoothstep", {arg(0), arg(1), arg(2)}), num(1)},
      {"smoothstep equal edges", node("smoothstep", {arg(1), arg(1), arg(0.5)}), num(0)},
      {"smoothstep with two arguments", node("smoothstep", {arg(0), arg(1)}), num(0)},
      {"map_range", node("map_range", {arg(5), arg(0), arg(10), arg(100), arg(200)}), num(150)},
      {"map_range is not limited", node("map_range", {arg(20), arg(0), arg(10), arg(100), arg(200)}), num(300)},
      {"map_range with an empty input range", node("map_range", {arg(5), arg(1), arg(1), arg(100), arg(200)}), num(100)},
      {"map_range with four arguments", node("map_range", {arg(5), arg(0), arg(10), arg(100)}), num(0)},
      {"deadzoneApply positive", node("deadzoneApply", {arg(0.75), arg(0.5)}), num(0.5)},
      {"deadzoneApply negative", node("deadzoneApply", {arg(-0.75), arg(0.5)}), num(-0.5)},
      {"deadzoneApply inside the zone", node("deadzoneApply", {arg(0.25), arg(0.5)}), num(0)},
      {"deadzoneApply with one argument", node("deadzoneApply", {arg(0.75)}), num(0)},
      {"deadzoneApply with dz 1 divides by zero", node("deadzoneApply", {arg(2), arg(1)}), num(inf)},
  });
}

// A number or flag used as a vector is repeated in all three components. So dot of 2 with the nose
// is 2*1 + 2*2 + 2*3 = 12, and a true flag crossed with the x axis is (1, 1, 1) x (1, 0, 0) = (0,
// 1, -1).
TEST(RuleOperators, Vectors) {
  // `vector` is the second argument minus the first, with a missing one as zero: hip (0, 1, 0) to
  // knee (0, 0.5, 0.25) gives (0, -0.5, 0.25), and the nose alone gives its negative. Operations
  // that would divide by a length of zero return zeros, so no NaN gets into later comparisons. The
  // angle between 2 and 3 compares (2, 2, 2) with (3, 3, 3); a cosine rounded to just above 1 must
  // not turn it into NaN.
  run_cases({
      {"dot", node("dot", {arg(joint("nose")), arg(joint("nose"))}), num(14)},
      {"dot of a number widens it to (n, n, n)", node("dot", {arg(2), arg(joint("nose"))}), num(12)},
      {"cross", node("cross", {arg(joint("leftShoulder")), arg(joint("rightShoulder"))}), vec(0, 0, 1)},
      {"distance", node("distance", {arg(joint("nose")), arg(joint("neck"))}), num(std::sqrt(14.0))},
      {"vector from hip to knee", node("vector", {arg(joint("leftHip")), arg(joint("leftKnee"))}),
       vec(0, -0.5, 0.25)},
      {"vector with one argument", node("vector", {arg(joint("nose"))}), vec(-1, -2, -3)},
      {"project", node("project", {arg(joint("nose")), arg(joint("leftShoulder"))}), vec(1, 0, 0)},
      {"project onto zero", node("project", {arg(joint("nose")), arg(joint("neck"))}), vec(0, 0, 0)},
      {"angleBetween right angle", node("angleBetween", {arg(joint("leftShoulder")), arg(joint("rightShoulder"))}),
       num(90)},
      {"angleBetween with a zero vector", node("angleBetween", {arg(joint("leftShoulder")), arg(joint("neck"))}),
       num(0)},
      {"angleBetween same direction", node("angleBetween", {arg(2), arg(3)}), num(0)},
      {"normalize a number", node("normalize", {arg(2)}),
       vec(0.5773502691896258, 0.5773502691896258, 0.5773502691896258)},
      {"normalize zero", node("normalize", {arg(0)}), vec(0, 0, 0)},
      {"a flag as a vector", node("cross", {arg(node("gt", {arg(1), arg(0)})), arg(joint("leftShoulder"))}),
       vec(0, 1, -1)},
  });
}

// A joint with score 0 or a NaN x is absent: `joint` gives the zero vector and `visible` is false.
// A NaN z or a score as low as 0.01 does not make it absent. `axis` skips this test and returns
// the stored coordinate, be it 5 or NaN, so a rule that needs a visible joint has to ask for it
// separately.
TEST(RuleOperators, JointsAndConstants) {
  // Joint names must be literal strings; a nested node that yields something else is not looked
  // up. The expected score is the widened 0.9F, because the double 0.9 differs from it by about
  // 2e-8, far beyond the tolerance. Unknown operators do not fail: they give the number 0.
  run_cases({
      {"joint present", joint("nose"), vec(1, 2, 3)},
      {"joint with score 0", joint("leftWrist"), vec(0, 0, 0)},
      {"visible with score 0", visible("leftWrist"), flag(false)},
      {"score of an absent joint", node("score", {arg("leftWrist")}), num(0)},
      {"score widened from f32", node("score", {arg("nose")}), num(static_cast<double>(0.9F))},
      {"axis of an absent joint gives the stored coordinate", node("axis", {arg("leftWrist"), arg("x")}), num(5)},
      {"joint with NaN z is present", joint("rightWrist"), vec(1, 2, nan)},
      {"visible with NaN z", visible("rightWrist"), flag(true)},
      {"joint with NaN x is absent", joint("rightEar"), vec(0, 0, 0)},
      {"axis gives NaN as stored", node("axis", {arg("rightEar"), arg("x")}), num(nan)},
      {"joint names are exact", joint("Nose"), vec(0, 0, 0)},
      {"visible of an unknown name", visible("tail"), flag(false)},
      {"score of an unknown name", node("score", {arg("tail")}), num(0)},
      {"a number is not a joint name", node("joint", {arg(0)}), vec(0, 0, 0)},
      {"a node is not a joint name", node("visible", {arg(node("const", {arg("nose")}))}), flag(false)},
      {"axis y", node("axis", {arg("nose"), arg("y")}), num(2)},
      {"axis z", node("axis", {arg("nose"), arg("z")}), num(3)},
      {"axis letter is case-sensitive", node("axis", {arg("nose"), arg("X")}), num(0)},
      {"axis letter is one character", node("axis", {arg("nose"), arg("xy")}), num(0)},
      {"axis with one argument", node("axis", {arg("nose")}), num(0)},
      {"axis of an unknown joint", node("axis", {arg("tail"), arg("x")}), num(0)},
      {"const of a number", node("const", {arg(5)}), num(5)},
      {"const reads a string", node("const", {arg("2.5")}), num(2.5)},
      {"const keeps a node's variant", node("const", {arg(node("gt", {arg(2), arg(1)}))}), flag(true)},
      {"const without arguments", node("const"), num(0)},
      {"const of unreadable text", node("const", {arg("abc")}), num(0)},
      {"unknown operator", node("bogus", {arg(5)}), num(0)},
      {"operators are case-sensitive", node("GT", {arg(2), arg(1)}), num(0)},
      {"empty operator name", node(""), num(0)},
  });
}

TEST(RuleOperators, Timing) {
  RuleState active;
  // At time 250 the activation is 250 - 100 = 150 ms old and the last firing 250 - 200 = 50 ms
  // ago.
  active.active = true;
  active.since_ms = 100;
  active.last_fired_ms = 200;
  run_cases({
                {"duration while active", node("duration"), num(150)},
                {"cooldown after a firing", node("cooldown"), num(50)},
                {"timing operators ignore arguments", node("duration", {arg(7)}), num(150)},
            },
            active, 250);
  // A state without a firing reports an infinite cooldown, so a condition such as "cooldown above
  // 500" lets a rule fire the first time.
  RuleState fresh;
  run_cases({
                {"duration while inactive", node("duration"), num(0)},
                {"cooldown before any firing", node("cooldown"), num(inf)},
                {"gt of cooldown and 500 before any firing", node("gt", {arg(node("cooldown")), arg(500)}),
                 flag(true)},
            },
            fresh, 250);
  // The same state is read at time 50, before both of its timestamps. Unsigned subtraction would
  // wrap there, so both operators have to stop at 0.
  RuleState later = active;
  run_cases({{"a time earlier than since gives 0, not a huge number", node("duration"), num(0)},
             {"a time earlier than the last firing gives 0", node("cooldown"), num(0)}},
            later, 50);
}

TEST(RuleOperators, NumberText) {
  // An empty `want` means that the text is not a number.
  struct T {
    const char* text;
    std::optional<double> want;
  };
  // The whole text has to be a number, so blanks, hex digits and underscores are refused. More is
  // allowed than in JSON: a leading plus, "1." and ".5", and the words inf, infinity and nan.
  // Values out of range are not refused but become infinity or 0.
  const T cases[] = {
      {"1", 1},       {"+1.5", 1.5},  {"-2", -2},         {"1.", 1},         {".5", 0.5},
      {"1e3", 1000},  {"1E-2", 0.01}, {"inf", inf},       {"-Infinity", -inf}, {"NaN", nan},
      {"1e400", inf}, {"1e-400", 0},  {"", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
      {"1e", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt},
      {"1_000", std::nullopt}, {"--1", std::nullopt}, {"infinit", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = dsl::interpreter::parse_number_text(c.text);
    // Stopping on a mismatch keeps the code below from dereferencing an empty `want`.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_TRUE(same_double(*got, *c.want)) << *got;
    }
  }
}

// Random expressions over every operator and argument kind: the compiled form
// must agree with the reference evaluator bit for bit.
TEST(RuleOperators, CompiledFormAgreesWithReference) {
  // The list ends with an operator that does not exist, so the fallback to 0 is compared too. A
  // new operator has to be added here to be covered.
  const char* ops[] = {"gt", "ge", "lt", "le", "eq", "and", "when_all", "or", "when_any", "not", "abs",
                       "sign", "min", "max", "add", "sub", "mul", "div", "lerp", "clamp", "smoothstep",
                       "map_range", "deadzoneApply", "dot", "cross", "distance", "vector", "project",
                       "angleBetween", "normalize", "const", "joint", "score", "visible", "axis",
                       "duration", "cooldown", "nope"};
  // The strings mix names of present and absent joints, axis letters in both cases, readable
  // numbers and plain text, so most land in a position where they do not fit.
  const char* strings[] = {"nose", "leftWrist", "rightEar", "rightWrist", "x", "y", "z", "X", "0.5",
                           "nan", "-inf", "abc", "2", ""};
  // The fixed seed repeats the same expressions on each run, so the index printed on failure
  // identifies one. std::mt19937 gives the same sequence on all platforms, which the standard
  // distributions do not promise; pick() takes a remainder instead.
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The type is spelled out as std::function because the lambda calls itself by name.
  std::function<IrNode(int)> gen = [&](int depth) {
    IrNode n;
    n.op = ops[pick(std::size(ops))];
    // Zero to five arguments are drawn regardless of the operator, which covers missing and
    // surplus ones. Five is what map_range needs.
    const int nargs = pick(6);
    for (int i = 0; i < nargs; ++i) {
      // Nodes below depth 3 get only numbers and strings as arguments, so recursion ends after at
      // most five levels of nodes.
      const int kind = depth > 3 ? 1 + pick(2) : pick(3);
      if (kind == 0) {
        n.args.push_back(IrNodeArg{gen(depth + 1)});
      } else if (kind == 1) {
        // Several of these sit at the edge of a rule: 0.5 is the limit of truth for numbers, and
        // 1e-13 is a divisor treated as zero.
        const double nums[] = {0, 1, -1, 0.5, 0.75, 2, 1e-13, -3.5, nan, inf};
        n.args.push_back(IrNodeArg{nums[pick(std::size(nums))]});
      } else {
        n.args.push_back(IrNodeArg{std::string(strings[pick(std::size(strings))])});
      }
    }
    return n;
  };
  const pose::Joints joints = fixture_joints();
  RuleState st;
  // With the time set to 100 below, duration is 60 and cooldown 10, so the timing operators
  // contribute finite values other than 0.
  st.active = true;
  st.since_ms = 40;
  st.last_fired_ms = 90;
  for (int i = 0; i < 3000; ++i) {
    const IrNode n = gen(0);
    const EvalContext ctx{joints, st, 100};
    const EvalValue ref = dsl::interpreter::eval_node(n, ctx);
    const EvalValue got = CompiledNode(n).eval(ctx);
    ASSERT_EQ(ref.kind, got.kind) << i;
    // All three components are compared, even for a number or a flag, which is stricter than
    // expect_value(). There is no tolerance, so both evaluators have to do their floating-point
    // steps in a way that rounds alike.
    ASSERT_TRUE(same_double(ref.x, got.x) && same_double(ref.y, got.y) && same_double(ref.z, got.z))
        << "expression " << i << ": " << ref.x << " vs " << got.x;
  }
}

}  // namespace operators_test
}  // namespace zv::perception
