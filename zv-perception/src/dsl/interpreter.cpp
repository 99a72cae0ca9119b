#include <zv/perception/dsl/interpreter.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include <zv/core/fatal.hpp>

#include <zv/core/json.hpp>
#include <zv/core/number.hpp>

namespace zv::perception::dsl::interpreter {

namespace {

constexpr double tiny = 1e-12;
constexpr double rad_to_deg = 57.29577951308232;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}
// Time differences never go below 0: a dump whose timestamps go backwards
// must not turn a small step back into an enormous elapsed time.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool ieq_ascii(std::string_view a, std::string_view b) {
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
double op_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
double op_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}
double op_sign(double a) { return a < 0.0 ? -1.0 : (a > 0.0 ? 1.0 : 0.0); }
double op_div(double a, double b) { return std::fabs(b) < tiny ? 0.0 : a / b; }
double op_lerp(double a, double b, double t) { return a + (b - a) * t; }
// A lower bound above the upper one gives the lower bound.
double op_clamp(double x, double lo, double hi) {
  if (lo > hi) return lo;
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
double op_smoothstep(double e0, double e1, double x) {
  const double d = e1 - e0;
  if (std::fabs(d) < tiny) return 0.0;
  double t = (x - e0) / d;
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  return t * t * (3.0 - 2.0 * t);
}
double op_map_range(double x, double il, double ih, double ol, double oh) {
  const double d = ih - il;
  if (std::fabs(d) < tiny) return ol;
  return ol + (oh - ol) * (x - il) / d;
}
double op_deadzone(double x, double dz) {
  const double ax = std::fabs(x);
  if (dz > ax) return 0.0;
  const double r = (ax - dz) / (1.0 - dz);
  return x > 0.0 ? r : -r;
}
double dot3(const EvalValue& a, const EvalValue& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len3(const EvalValue& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
EvalValue op_cross(const EvalValue& a, const EvalValue& b) {
  return EvalValue::vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double op_distance(const EvalValue& a, const EvalValue& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
EvalValue op_project(const EvalValue& a, const EvalValue& b) {
  const double bb = dot3(b, b);
  if (bb < tiny) return EvalValue::vector(0, 0, 0);
  const double ab = dot3(a, b);
  return EvalValue::vector(b.x * ab / bb, b.y * ab / bb, b.z * ab / bb);
}
double op_angle(const EvalValue& a, const EvalValue& b) {
  const double la = len3(a), lb = len3(b);
  if (la < tiny || lb < tiny) return 0.0;
  double q = dot3(a, b) / (la * lb);
  if (q < -1.0) q = -1.0;
  if (q > 1.0) q = 1.0;
  return std::acos(q) * rad_to_deg;
}
EvalValue op_normalize(const EvalValue& a) {
  const double l = len3(a);
  if (l < tiny) return EvalValue::vector(0, 0, 0);
  return EvalValue::vector(a.x / l, a.y / l, a.z / l);
}
double op_duration(const RuleState& s, std::uint64_t now) {
  return s.active ? static_cast<double>(sat_sub(now, s.since_ms)) : 0.0;
}
double op_cooldown(const RuleState& s, std::uint64_t now) {
  return s.last_fired_ms ? static_cast<double>(sat_sub(now, *s.last_fired_ms))
                         : std::numeric_limits<double>::infinity();
}
int axis_index(std::string_view letter) {
  if (letter == "x") return 0;
  if (letter == "y") return 1;
  if (letter == "z") return 2;
  return -1;
}
float axis_value(const pose::JointPoint& j, int axis) {
  return axis == 0 ? j.x : (axis == 1 ? j.y : j.z);
}

enum class Op : std::uint8_t {
  lit, zero, gt, ge, lt, le, eq, and_, or_, not_, abs, sign, min, max, add, sub, mul, div,
  lerp, clamp, smoothstep, map_range, deadzone, dot, cross, distance, vector, project, angle,
  normalize, const_, joint, score, visible, axis, duration, cooldown,
};

struct OpName {
  std::string_view name;
  Op op;
};
constexpr std::array<OpName, 38> op_names{{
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

Op op_from_name(std::string_view name) {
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
Arity arity(Op op) {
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
std::uint8_t joint_arg(const std::vector<IrNodeArg>& args, std::size_t pos) {
  if (pos >= args.size()) return pose::unknown_joint;
  const auto* s = std::get_if<std::string>(&args[pos].value);
  return s ? pose::joint_from_name(*s) : pose::unknown_joint;
}
int axis_arg(const std::vector<IrNodeArg>& args, std::size_t pos) {
  if (pos >= args.size()) return -1;
  const auto* s = std::get_if<std::string>(&args[pos].value);
  return s ? axis_index(*s) : -1;
}

}  // namespace

std::optional<double> parse_number_text(std::string_view t) {
  std::string_view body = t;
  bool neg = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ieq_ascii(body, "inf") || ieq_ascii(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ieq_ascii(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t i = 0, mant_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mant_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mant_digits;
  }
  if (mant_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0.0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars refuses to round; an overflowing text is an infinity and an
    // underflowing one is zero, as a correctly rounded reader gives.
    bool big = false;
    for (char c : body) {
      if (c == 'e' || c == 'E') break;
      if (c >= '1' && c <= '9') big = true;
    }
    const auto e = body.find_first_of("eE");
    const bool neg_exp = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    v = (big && !neg_exp) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

EvalValue eval_arg(const std::vector<IrNodeArg>& args, std::size_t pos, const EvalContext& ctx) {
  if (pos >= args.size()) return EvalValue::number(0.0);
  const auto& v = args[pos].value;
  if (const auto* n = std::get_if<IrNode>(&v)) return eval_node(*n, ctx);
  if (const auto* d = std::get_if<double>(&v)) return EvalValue::number(*d);
  return EvalValue::number(parse_number_text(std::get<std::string>(v)).value_or(0.0));
}

EvalPair eval_first_two_args(const std::vector<IrNodeArg>& args, const EvalContext& ctx) {
  return {eval_arg(args, 0, ctx), eval_arg(args, 1, ctx)};
}

EvalValue eval_node(const IrNode& node, const EvalContext& ctx) {
  using V = EvalValue;
  const auto& args = node.args;
  const Op op = op_from_name(node.op);
  const Arity ar = arity(op);
  if (args.size() < ar.needs) return V::number(0.0);
  auto num = [&](std::size_t i) { return eval_arg(args, i, ctx).as_number(); };
  auto vec = [&](std::size_t i) { return eval_arg(args, i, ctx).as_vector(); };
  switch (op) {
    case Op::lit:
    case Op::zero: return V::number(0.0);
    case Op::gt: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x > b.x); }
    case Op::ge: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x >= b.x); }
    case Op::lt: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x < b.x); }
    case Op::le: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x <= b.x); }
    case Op::eq: {
      auto [a, b] = eval_first_two_args(args, ctx);
      return V::boolean(std::fabs(a.x - b.x) < 1e-9);
    }
    case Op::and_:
    case Op::or_: {
      const bool is_and = op == Op::and_;
      for (const auto& arg : args) {
        bool t = false;
        if (const auto* n = std::get_if<IrNode>(&arg.value)) {
          t = eval_node(*n, ctx).truthy();
        } else if (const auto* d = std::get_if<double>(&arg.value)) {
          t = *d > 0.5;
        } else if (!is_and) {
          continue;  // "or" passes over a string
        }
        if (is_and && !t) return V::boolean(false);
        if (!is_and && t) return V::boolean(true);
      }
      return V::boolean(is_and);
    }
    case Op::not_: return V::boolean(!eval_arg(args, 0, ctx).truthy());
    case Op::abs: return V::number(std::fabs(num(0)));
    case Op::sign: return V::number(op_sign(num(0)));
    case Op::min: return V::number(op_min(num(0), num(1)));
    case Op::max: return V::number(op_max(num(0), num(1)));
    case Op::add: return V::number(num(0) + num(1));
    case Op::sub: return V::number(num(0) - num(1));
    case Op::mul: return V::number(num(0) * num(1));
    case Op::div: return V::number(op_div(num(0), num(1)));
    case Op::lerp: return V::number(op_lerp(num(0), num(1), num(2)));
    case Op::clamp: return V::number(op_clamp(num(0), num(1), num(2)));
    case Op::smoothstep: return V::number(op_smoothstep(num(0), num(1), num(2)));
    case Op::map_range: return V::number(op_map_range(num(0), num(1), num(2), num(3), num(4)));
    case Op::deadzone: return V::number(op_deadzone(num(0), num(1)));
    case Op::dot: return V::number(dot3(vec(0), vec(1)));
    case Op::cross: return op_cross(vec(0), vec(1));
    case Op::distance: return V::number(op_distance(vec(0), vec(1)));
    case Op::vector: {
      const V a = vec(0), b = vec(1);
      return V::vector(b.x - a.x, b.y - a.y, b.z - a.z);
    }
    case Op::project: return op_project(vec(0), vec(1));
    case Op::angle: return V::number(op_angle(vec(0), vec(1)));
    case Op::normalize: return op_normalize(vec(0));
    case Op::const_: return args.empty() ? V::number(0.0) : eval_arg(args, 0, ctx);
    case Op::joint: {
      const auto j = joint_arg(args, 0);
      if (j >= pose::joint_count || !pose::is_present(ctx.joints[j])) return V::vector(0, 0, 0);
      const auto& p = ctx.joints[j];
      return V::vector(p.x, p.y, p.z);
    }
    case Op::score: {
      const auto j = joint_arg(args, 0);
      return V::number(j < pose::joint_count ? ctx.joints[j].score : 0.0);
    }
    case Op::visible: {
      const auto j = joint_arg(args, 0);
      return V::boolean(j < pose::joint_count && pose::is_present(ctx.joints[j]));
    }
    case Op::axis: {
      if (args.size() < 2) return V::number(0.0);
      const auto j = joint_arg(args, 0);
      const int a = axis_arg(args, 1);
      if (j >= pose::joint_count || a < 0) return V::number(0.0);
      return V::number(axis_value(ctx.joints[j], a));
    }
    case Op::duration: return V::number(op_duration(ctx.state, ctx.now_ms));
    case Op::cooldown: return V::number(op_cooldown(ctx.state, ctx.now_ms));
  }
  return V::number(0.0);
}

// ---------------------------------------------------------------------------
// The compiled form: every node of every rule in one flat array, operator
// names and joint names resolved, missing arguments and constant subtrees
// folded into literals. Evaluation reads only this array and the frame.

namespace {

struct CNode {
  Op op;
  std::uint8_t joint;  // joint operators: resolved joint index
  std::uint8_t axis;   // axis: 0, 1, 2
  std::uint32_t nargs;
  std::uint32_t first;  // literals: index into lits; otherwise into kids
};

struct CRule {
  std::uint32_t pre_first = 0;
  std::uint32_t pre_count = 0;
  std::uint32_t when = 0;
  RuleModifier modifier = RuleModifier::click;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> cooldown_ms;
  bool continuous = false;
  std::string group;
  std::string label;   // discrete label after the split; continuous: "target:{"
  std::uint32_t field_first = 0;
  std::uint32_t field_count = 0;
};

struct CField {
  std::string key;  // "\"name\":" (with a leading comma after the first)
  std::uint32_t node;
};

}  // namespace

class CompiledPack {
 public:
  CompiledPack() = default;
  explicit CompiledPack(const DslIr& pack) {
    rules_.reserve(pack.rules.size());
    for (const auto& r : pack.rules) rules_.push_back(compile_rule(r));
    states_.resize(pack.rules.size());
  }

  std::size_t evaluate(const pose::Joints& joints, std::uint64_t time_ns,
                       std::vector<RuleEmission>& out);

  const RuleState& state(std::size_t i) const {
    if (i >= states_.size()) zv::core::fatal("rule state index out of range");
    return states_[i];
  }

  struct Frame {
    const pose::Joints* joints;
    const RuleState* state;
    std::uint64_t now;
  };
  std::uint32_t compile(const IrNode& n);
  EvalValue eval(std::uint32_t i, const Frame& f) const;
  double num(std::uint32_t i, const Frame& f) const;
  EvalValue vec(std::uint32_t i, const Frame& f) const;
  bool truthy(std::uint32_t i, const Frame& f) const;

 private:
  CRule compile_rule(const IrRule& r);
  std::uint32_t compile_arg(const std::vector<IrNodeArg>& args, std::size_t pos);
  std::uint32_t literal(const EvalValue& v);
  std::uint32_t push(Op op, std::uint8_t joint, std::uint8_t axis,
                     const std::vector<std::uint32_t>& kids);
  bool is_literal(std::uint32_t i) const { return nodes_[i].op == Op::lit; }

  std::vector<CNode> nodes_;
  std::vector<std::uint32_t> kids_;
  std::vector<EvalValue> lits_;
  std::vector<std::uint32_t> pre_;
  std::vector<CField> fields_;
  std::vector<CRule> rules_;
  std::vector<RuleState> states_;
};

std::uint32_t CompiledPack::literal(const EvalValue& v) {
  lits_.push_back(v);
  nodes_.push_back({Op::lit, 0, 0, 0, static_cast<std::uint32_t>(lits_.size() - 1)});
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t CompiledPack::push(Op op, std::uint8_t joint, std::uint8_t axis,
                                 const std::vector<std::uint32_t>& kids) {
  const auto first = static_cast<std::uint32_t>(kids_.size());
  kids_.insert(kids_.end(), kids.begin(), kids.end());
  nodes_.push_back({op, joint, axis, static_cast<std::uint32_t>(kids.size()), first});
  const auto idx = static_cast<std::uint32_t>(nodes_.size() - 1);
  const bool reads_frame = op == Op::joint || op == Op::score || op == Op::visible ||
                           op == Op::axis || op == Op::duration || op == Op::cooldown;
  if (!reads_frame && std::all_of(kids.begin(), kids.end(), [&](auto k) { return is_literal(k); })) {
    // Nothing below reads the frame or the state: compute it once, here.
    static const pose::Joints no_joints{};
    static const RuleState no_state{};
    const EvalValue v = eval(idx, Frame{&no_joints, &no_state, 0});
    nodes_.resize(idx);
    kids_.resize(first);
    return literal(v);
  }
  return idx;
}

std::uint32_t CompiledPack::compile_arg(const std::vector<IrNodeArg>& args, std::size_t pos) {
  if (pos >= args.size()) return literal(EvalValue::number(0.0));
  const auto& v = args[pos].value;
  if (const auto* n = std::get_if<IrNode>(&v)) return compile(*n);
  if (const auto* d = std::get_if<double>(&v)) return literal(EvalValue::number(*d));
  return literal(EvalValue::number(parse_number_text(std::get<std::string>(v)).value_or(0.0)));
}

std::uint32_t CompiledPack::compile(const IrNode& n) {
  const Op op = op_from_name(n.op);
  const auto& args = n.args;
  std::vector<std::uint32_t> kids;
  switch (op) {
    case Op::lit:
    case Op::zero: return literal(EvalValue::number(0.0));
    case Op::const_: return args.empty() ? literal(EvalValue::number(0.0)) : compile_arg(args, 0);
    case Op::and_:
    case Op::or_: {
      const bool is_and = op == Op::and_;
      for (const auto& arg : args) {
        if (const auto* node = std::get_if<IrNode>(&arg.value)) {
          kids.push_back(compile(*node));
          continue;
        }
        // A number counts by "> 0.5"; a string is false for "and" and passed
        // over by "or". Either decides the result or drops out.
        const auto* d = std::get_if<double>(&arg.value);
        const bool t = d != nullptr && *d > 0.5;
        if (d == nullptr && !is_and) continue;
        if (is_and && !t) return literal(EvalValue::boolean(false));
        if (!is_and && t) return literal(EvalValue::boolean(true));
      }
      return push(op, 0, 0, kids);
    }
    case Op::joint:
    case Op::score:
    case Op::visible: {
      const auto j = joint_arg(args, 0);
      if (j >= pose::joint_count) {
        return literal(op == Op::joint   ? EvalValue::vector(0, 0, 0)
                       : op == Op::score ? EvalValue::number(0.0)
                                         : EvalValue::boolean(false));
      }
      return push(op, j, 0, kids);
    }
    case Op::axis: {
      const auto j = joint_arg(args, 0);
      const int a = axis_arg(args, 1);
      if (args.size() < 2 || j >= pose::joint_count || a < 0) {
        return literal(EvalValue::number(0.0));
      }
      return push(op, j, static_cast<std::uint8_t>(a), kids);
    }
    case Op::duration:
    case Op::cooldown: return push(op, 0, 0, kids);
    default: break;
  }
  const Arity ar = arity(op);
  if (args.size() < ar.needs) return literal(EvalValue::number(0.0));
  for (std::size_t i = 0; i < ar.reads; ++i) kids.push_back(compile_arg(args, i));
  return push(op, 0, 0, kids);
}

// Evaluation is split by what the caller needs, so scalar subtrees never
// build vectors: num() gives a node's value as a number, vec() as a vector,
// truthy() its truth, eval() the value itself.
EvalValue CompiledPack::eval(std::uint32_t i, const Frame& f) const {
  const CNode& n = nodes_[i];
  switch (n.op) {
    case Op::lit: return lits_[n.first];
    case Op::joint:
    case Op::cross:
    case Op::vector:
    case Op::project:
    case Op::normalize: return vec(i, f);
    case Op::gt:
    case Op::ge:
    case Op::lt:
    case Op::le:
    case Op::eq:
    case Op::and_:
    case Op::or_:
    case Op::not_:
    case Op::visible: return EvalValue::boolean(num(i, f) != 0.0);
    default: return EvalValue::number(num(i, f));
  }
}

bool CompiledPack::truthy(std::uint32_t i, const Frame& f) const {
  const CNode& n = nodes_[i];
  switch (n.op) {
    case Op::lit: return lits_[n.first].truthy();
    case Op::joint:
    case Op::cross:
    case Op::vector:
    case Op::project:
    case Op::normalize: return vec(i, f).truthy();
    default: return num(i, f) > 0.5;
  }
}

EvalValue CompiledPack::vec(std::uint32_t i, const Frame& f) const {
  using V = EvalValue;
  const CNode& n = nodes_[i];
  // A literal's `first` indexes the literals, and a pack of constants has no kids at all.
  const std::uint32_t* k = n.nargs == 0 ? nullptr : kids_.data() + n.first;
  switch (n.op) {
    case Op::lit: return lits_[n.first].as_vector();
    case Op::joint: {
      const auto& p = (*f.joints)[n.joint];
      return pose::is_present(p) ? V::vector(p.x, p.y, p.z) : V::vector(0, 0, 0);
    }
    case Op::cross: return op_cross(vec(k[0], f), vec(k[1], f));
    case Op::vector: {
      const V a = vec(k[0], f), b = vec(k[1], f);
      return V::vector(b.x - a.x, b.y - a.y, b.z - a.z);
    }
    case Op::project: return op_project(vec(k[0], f), vec(k[1], f));
    case Op::normalize: return op_normalize(vec(k[0], f));
    default: {
      const double x = num(i, f);
      return V::vector(x, x, x);
    }
  }
}

double CompiledPack::num(std::uint32_t i, const Frame& f) const {
  const CNode& n = nodes_[i];
  // A literal's `first` indexes the literals, and a pack of constants has no kids at all.
  const std::uint32_t* k = n.nargs == 0 ? nullptr : kids_.data() + n.first;
  auto b = [](bool v) { return v ? 1.0 : 0.0; };
  switch (n.op) {
    case Op::lit: return lits_[n.first].x;
    case Op::gt: return b(num(k[0], f) > num(k[1], f));
    case Op::ge: return b(num(k[0], f) >= num(k[1], f));
    case Op::lt: return b(num(k[0], f) < num(k[1], f));
    case Op::le: return b(num(k[0], f) <= num(k[1], f));
    case Op::eq: return b(std::fabs(num(k[0], f) - num(k[1], f)) < 1e-9);
    case Op::and_:
      for (std::uint32_t a = 0; a < n.nargs; ++a) {
        if (!truthy(k[a], f)) return 0.0;
      }
      return 1.0;
    case Op::or_:
      for (std::uint32_t a = 0; a < n.nargs; ++a) {
        if (truthy(k[a], f)) return 1.0;
      }
      return 0.0;
    case Op::not_: return b(!truthy(k[0], f));
    case Op::abs: return std::fabs(num(k[0], f));
    case Op::sign: return op_sign(num(k[0], f));
    case Op::min: return op_min(num(k[0], f), num(k[1], f));
    case Op::max: return op_max(num(k[0], f), num(k[1], f));
    case Op::add: return num(k[0], f) + num(k[1], f);
    case Op::sub: return num(k[0], f) - num(k[1], f);
    case Op::mul: return num(k[0], f) * num(k[1], f);
    case Op::div: return op_div(num(k[0], f), num(k[1], f));
    case Op::lerp: return op_lerp(num(k[0], f), num(k[1], f), num(k[2], f));
    case Op::clamp: return op_clamp(num(k[0], f), num(k[1], f), num(k[2], f));
    case Op::smoothstep: return op_smoothstep(num(k[0], f), num(k[1], f), num(k[2], f));
    case Op::map_range:
      return op_map_range(num(k[0], f), num(k[1], f), num(k[2], f), num(k[3], f), num(k[4], f));
    case Op::deadzone: return op_deadzone(num(k[0], f), num(k[1], f));
    case Op::dot: return dot3(vec(k[0], f), vec(k[1], f));
    case Op::distance: return op_distance(vec(k[0], f), vec(k[1], f));
    case Op::angle: return op_angle(vec(k[0], f), vec(k[1], f));
    case Op::score: return (*f.joints)[n.joint].score;
    case Op::visible: return b(pose::is_present((*f.joints)[n.joint]));
    case Op::axis: return axis_value((*f.joints)[n.joint], n.axis);
    case Op::duration: return op_duration(*f.state, f.now);
    case Op::cooldown: return op_cooldown(*f.state, f.now);
    case Op::joint:
    case Op::cross:
    case Op::vector:
    case Op::project:
    case Op::normalize: return vec(i, f).x;
    case Op::zero:
    case Op::const_: return 0.0;
  }
  return 0.0;
}

CRule CompiledPack::compile_rule(const IrRule& r) {
  CRule c;
  std::vector<std::uint32_t> pre;
  for (const auto& p : r.preconditions) pre.push_back(compile(p));
  c.pre_first = static_cast<std::uint32_t>(pre_.size());
  c.pre_count = static_cast<std::uint32_t>(pre.size());
  pre_.insert(pre_.end(), pre.begin(), pre.end());
  c.when = compile(r.when);
  c.modifier = r.modifier;
  c.duration_ms = r.duration_ms;
  c.cooldown_ms = r.cooldown_ms;
  if (const auto* d = std::get_if<EmitKind::Discrete>(&r.emit.value)) {
    const auto dot = d->label.find('.');
    if (dot == std::string::npos) {
      c.group = r.group;
      c.label = d->label;
    } else {
      c.group = d->label.substr(0, dot);
      c.label = d->label.substr(dot + 1);
    }
  } else {
    const auto& cont = std::get<EmitKind::Continuous>(r.emit.value);
    c.continuous = true;
    c.group = r.group;
    c.label = cont.target + ":{";
    std::vector<CField> fields;
    for (const auto& [name, node] : cont.fields) {
      std::string key = fields.empty() ? "" : ",";
      zv::core::json::append_quoted(key, name);
      key += ':';
      fields.push_back({std::move(key), compile(node)});
    }
    c.field_first = static_cast<std::uint32_t>(fields_.size());
    c.field_count = static_cast<std::uint32_t>(fields.size());
    for (auto& fld : fields) fields_.push_back(std::move(fld));
  }
  return c;
}

std::size_t CompiledPack::evaluate(const pose::Joints& joints, std::uint64_t time_ns,
                                   std::vector<RuleEmission>& out) {
  const std::uint64_t now = time_ns / 1'000'000;
  std::size_t count = 0;
  for (std::size_t ri = 0; ri < rules_.size(); ++ri) {
    const CRule& r = rules_[ri];
    RuleState& st = states_[ri];
    // Nothing changes the state before `when` is known, so the expressions
    // read it in place: they see what the previous frames left.
    const Frame f{&joints, &st, now};
    bool pre_ok = true;
    for (std::uint32_t p = 0; p < r.pre_count; ++p) {
      if (!truthy(pre_[r.pre_first + p], f)) {
        pre_ok = false;
        break;
      }
    }
    if (!pre_ok) {
      st.active = false;
      continue;
    }
    const EvalValue w = eval(r.when, f);
    if (!w.truthy()) {
      st.active = false;
      st.next_repeat_ms.reset();
      continue;
    }
    if (!st.active) {
      st.active = true;
      st.since_ms = now;
    }
    const auto gate = [&] {
      if (!st.last_fired_ms) return true;
      return r.cooldown_ms ? now >= sat_add(*st.last_fired_ms, *r.cooldown_ms)
                           : now > *st.last_fired_ms;
    };
    bool fires = false;
    switch (r.modifier) {
      case RuleModifier::click: fires = st.since_ms == now && gate(); break;
      case RuleModifier::press:
      case RuleModifier::continuous: fires = true; break;
      case RuleModifier::repeated:
        if (st.next_repeat_ms) {
          fires = now >= *st.next_repeat_ms;
        } else {
          fires = !(st.last_fired_ms && r.cooldown_ms &&
                    now < sat_add(*st.last_fired_ms, *r.cooldown_ms));
        }
        break;
      case RuleModifier::duration:
        fires = r.duration_ms && now >= sat_add(st.since_ms, *r.duration_ms) && gate();
        break;
    }
    if (!fires) continue;
    st.last_fired_ms = now;
    ++st.fire_count;
    if (r.modifier == RuleModifier::repeated) {
      st.next_repeat_ms = sat_add(now, r.cooldown_ms.value_or(100));
    }
    if (count == out.size()) out.emplace_back();
    RuleEmission& e = out[count++];
    e.group.assign(r.group);
    e.fired = true;
    if (!r.continuous) {
      e.label.assign(r.label);
      double v = w.x;
      if (v < 0.0) v = 0.0;
      if (v > 1.0) v = 1.0;
      e.value = static_cast<float>(v);
    } else {
      e.label.assign(r.label);
      for (std::uint32_t fi = 0; fi < r.field_count; ++fi) {
        const CField& fld = fields_[r.field_first + fi];
        e.label += fld.key;
        // As the JSON writer prints numbers: a value that is not finite is null.
        const double v = num(fld.node, f);
        if (std::isfinite(v)) {
          zv::core::append_f64_shortest(e.label, v);
        } else {
          e.label += "null";
        }
      }
      e.label += '}';
      e.value = 1.0F;
    }
  }
  return count;
}

CompiledNode::CompiledNode(const IrNode& node) : code_(std::make_unique<CompiledPack>()) {
  root_ = code_->compile(node);
}
CompiledNode::~CompiledNode() = default;
CompiledNode::CompiledNode(CompiledNode&&) noexcept = default;
CompiledNode& CompiledNode::operator=(CompiledNode&&) noexcept = default;

EvalValue CompiledNode::eval(const EvalContext& ctx) const {
  return code_->eval(root_, CompiledPack::Frame{&ctx.joints, &ctx.state, ctx.now_ms});
}

RuleInterpreter::RuleInterpreter(DslIr pack)
    : pack_(std::move(pack)), compiled_(std::make_unique<CompiledPack>(pack_)) {}
RuleInterpreter::~RuleInterpreter() = default;
RuleInterpreter::RuleInterpreter(RuleInterpreter&&) noexcept = default;
RuleInterpreter& RuleInterpreter::operator=(RuleInterpreter&&) noexcept = default;

std::span<const RuleEmission> RuleInterpreter::evaluate(const pose::Joints& joints,
                                                        std::uint64_t time_ns) {
  const std::size_t n = compiled_->evaluate(joints, time_ns, emissions_);
  return {emissions_.data(), n};
}

const RuleState& RuleInterpreter::state(std::size_t index) const {
  return compiled_->state(index);
}

std::vector<RuleEmission> evaluate_frame(RuleInterpreter& interp, const pose::Joints& joints,
                                         std::uint64_t time_ns) {
  auto s = interp.evaluate(joints, time_ns);
  return {s.begin(), s.end()};
}

}  // namespace zv::perception::dsl::interpreter
