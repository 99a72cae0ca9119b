/*
 * Maps operator names to Op codes and argument counts, and turns operands into results. An
 * evaluator finds the code with op_from_name, compares the argument count with arity, then calls
 * the matching op_ function on plain numbers or vectors. Joint operators go through joint_arg and
 * axis_arg, which turn string arguments into indexes and return unknown_joint or -1 for a name
 * they do not know. Nothing here keeps state: duration and cooldown read the RuleState handed to
 * them.
 */
#pragma once
// The operators of the rule language: their names, how many arguments each reads, and the
// arithmetic they share, so that the reference evaluator (evaluate.cpp) and the compiled program
// (compiled_pack.cpp) compute every operator with the same expression. Inline: the compiled
// program's evaluation loop must be able to inline them.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>
#include <vector>

#include <zv/perception/dsl/interpreter.hpp>

namespace zv::perception::dsl::interpreter::operators {

// Below this a divisor, range or length counts as zero. op_project compares it with a squared
// length, so there the limit on the length itself is 1e-6.
inline constexpr double tiny = 1e-12;
inline constexpr double rad_to_deg = 57.29577951308232;

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  // Unsigned addition wraps, and a wrapped sum is smaller than either operand: the maximum plus 1
  // gives 0, which is turned back into the maximum.
  return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}
// Time differences never go below 0: a dump whose timestamps go backwards
// must not turn a small step back into an enormous elapsed time.
inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Only a is lowered, so b must already be in lower case.
inline bool ieq_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Shared arithmetic, so the reference evaluator and the compiled program
// compute every operator with the same expression.
inline double op_min(double a, double b) {
  // A NaN operand gives way to the other one: the minimum of NaN and 2 is 2. Two NaNs give NaN.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
inline double op_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}
// NaN fails both comparisons and gives 0.
inline double op_sign(double a) { return a < 0.0 ? -1.0 : (a > 0.0 ? 1.0 : 0.0); }
// 5 divided by 0 is 0 here, not infinity, so no infinity from a zero divisor enters a rule.
inline double op_div(double a, double b) { return std::fabs(b) < tiny ? 0.0 : a / b; }
// t is not limited to 0..1: from 0 to 10 with t = 1.5 gives 15.
inline double op_lerp(double a, double b, double t) { return a + (b - a) * t; }
// A lower bound above the upper one gives the lower bound.
inline double op_clamp(double x, double lo, double hi) {
  if (lo > hi) return lo;
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
// Places x between the edges as t, limits t to 0..1 and bends it with a cubic. With edges 0 and
// 10, x = 2.5 gives t = 0.25 and 0.0625 * 2.5 = 0.15625. Edges in reverse order give a falling
// curve.
inline double op_smoothstep(double e0, double e1, double x) {
  const double d = e1 - e0;
  if (std::fabs(d) < tiny) return 0.0;
  double t = (x - e0) / d;
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  return t * t * (3.0 - 2.0 * t);
}
// Carries on past the ends of the input range: 15 from 0..10 to 0..100 gives 150. An input range
// of no width gives the lower output bound.
inline double op_map_range(double x, double il, double ih, double ol, double oh) {
  const double d = ih - il;
  if (std::fabs(d) < tiny) return ol;
  return ol + (oh - ol) * (x - il) / d;
}
inline double op_deadzone(double x, double dz) {
  const double ax = std::fabs(x);
  if (dz > ax) return 0.0;
  const double r = (ax - dz) / (1.0 - dz);
  return x > 0.0 ? r : -r;
}
inline double dot3(const EvalValue& a, const EvalValue& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double len3(const EvalValue& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline EvalValue op_cross(const EvalValue& a, const EvalValue& b) {
  return EvalValue::vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline double op_distance(const EvalValue& a, const EvalValue& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// The part of a that lies along b: a = (3,4,0) on b = (2,0,0) has ab = 6 and bb = 4, which gives
// (3,0,0). The length of b does not matter.
inline EvalValue op_project(const EvalValue& a, const EvalValue& b) {
  const double bb = dot3(b, b);
  if (bb < tiny) return EvalValue::vector(0, 0, 0);
  const double ab = dot3(a, b);
  return EvalValue::vector(b.x * ab / bb, b.y * ab / bb, b.z * ab / bb);
}
inline double op_angle(const EvalValue& a, const EvalValue& b) {
  const double la = len3(a), lb = len3(b);
  if (la < tiny || lb < tiny) return 0.0;
  double q = dot3(a, b) / (la * lb);
  // Rounding can push the quotient just past 1 for parallel vectors, and acos would then return
  // NaN.
  if (q < -1.0) q = -1.0;
  if (q > 1.0) q = 1.0;
  return std::acos(q) * rad_to_deg;
}
inline EvalValue op_normalize(const EvalValue& a) {
  const double l = len3(a);
  if (l < tiny) return EvalValue::vector(0, 0, 0);
  return EvalValue::vector(a.x / l, a.y / l, a.z / l);
}
inline double op_duration(const RuleState& s, std::uint64_t now) {
  return s.active ? static_cast<double>(sat_sub(now, s.since_ms)) : 0.0;
}
inline double op_cooldown(const RuleState& s, std::uint64_t now) {
  // A rule that has never fired has an infinite time behind it, so a test such as "cooldown >=
  // 500" lets the first firing through.
  return s.last_fired_ms ? static_cast<double>(sat_sub(now, *s.last_fired_ms))
                         : std::numeric_limits<double>::infinity();
}
inline int axis_index(std::string_view letter) {
  if (letter == "x") return 0;
  if (letter == "y") return 1;
  if (letter == "z") return 2;
  return -1;
}
// Every index other than 0 and 1 reads z, so the caller must rule out -1 beforehand.
inline float axis_value(const pose::JointPoint& j, int axis) {
  return axis == 0 ? j.x : (axis == 1 ? j.y : j.z);
}

// The trailing underscores avoid C++ keywords. lit has no entry in op_names, so no operator name
// in a pack leads to it.
enum class Op : std::uint8_t {
  lit, zero, gt, ge, lt, le, eq, and_, or_, not_, abs, sign, min, max, add, sub, mul, div,
  lerp, clamp, smoothstep, map_range, deadzone, dot, cross, distance, vector, project, angle,
  normalize, const_, joint, score, visible, axis, duration, cooldown,
};

struct OpName {
  std::string_view name;
  Op op;
};
// when_all and when_any are second names for "and" and "or". The size is written out and must grow
// with each new name.
inline constexpr std::array<OpName, 38> op_names{{
    {"gt", Op::gt},           {"ge", Op::ge},
    {"lt", Op::lt},           {"le", Op::le},
    {"eq", Op::eq},           {"and", Op::and_},
    {"when_all", Op::and_},   {"or", Op::or_},
    {"when_any", Op::or_},    {"not", Op::not_},
    {"abs", Op::abs},         {"sign", Op::sign},
    {"min", Op::min},         {"max", Op::max},
    {"add", Op::add},         {"sub", Op::sub},
    {"mul", Op::mul},         {"div", Op::div},
    {"lerp", Op::lerp},       {"clamp", Op::clamp},
    {"smoothstep", Op::smoothstep}, {"map_range", Op::map_range},
    {"deadzoneApply", Op::deadzone}, {"dot", Op::dot},
    {"cross", Op::cross},     {"distance", Op::distance},
    {"vector", Op::vector},   {"project", Op::project},
    {"angleBetween", Op::angle}, {"normalize", Op::normalize},
    {"const", Op::const_},    {"joint", Op::joint},
    {"score", Op::score},     {"visible", Op::visible},
    {"axis", Op::axis},       {"duration", Op::duration},
    {"cooldown", Op::cooldown}, {"", Op::zero},
}};

// The match is exact, including case. An unknown name is no error; it acts as the operator that
// yields 0.
inline Op op_from_name(std::string_view name) {
  if (name.empty()) return Op::zero;
  for (const auto& e : op_names) {
    if (e.name == name) return e.op;
  }
  return Op::zero;
}

// How many arguments an operator reads, and how many it needs before it
// computes anything (fewer gives Number 0).
struct Arity {
  std::uint8_t reads;
  std::uint8_t needs;
};
// Where needs is 0, missing operands are read as 0 instead. The default covers operators that go
// through their arguments themselves, such as "and", and those that read none.
inline Arity arity(Op op) {
  switch (op) {
    case Op::not_: case Op::abs: case Op::sign: case Op::normalize: return {1, 0};
    case Op::gt: case Op::ge: case Op::lt: case Op::le: case Op::eq: case Op::min: case Op::max:
    case Op::add: case Op::sub: case Op::mul: case Op::div: case Op::dot: case Op::cross:
    case Op::distance: case Op::vector: case Op::project: case Op::angle:
      return {2, 0};
    case Op::deadzone: return {2, 2};
    case Op::lerp: case Op::clamp: case Op::smoothstep: return {3, 3};
    case Op::map_range: return {5, 5};
    default: return {0, 0};
  }
}

// Joint operators take their name (and axis letter) only from string arguments.
inline std::uint8_t joint_arg(const std::vector<IrNodeArg>& args, std::size_t pos) {
  if (pos >= args.size()) return pose::unknown_joint;
  const auto* s = std::get_if<std::string>(&args[pos].value);
  // A number or nested node in this place gives a null s and so counts as an unknown joint.
  return s ? pose::joint_from_name(*s) : pose::unknown_joint;
}
inline int axis_arg(const std::vector<IrNodeArg>& args, std::size_t pos) {
  if (pos >= args.size()) return -1;
  const auto* s = std::get_if<std::string>(&args[pos].value);
  return s ? axis_index(*s) : -1;
}

}  // namespace zv::perception::dsl::interpreter::operators
