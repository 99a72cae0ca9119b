// The reference evaluator: an expression computed straight from the pack's records. The compiled
// program (compiled_pack.cpp) must agree with it.
#include <charconv>
#include <limits>
#include <string_view>

#include <zv/perception/dsl/interpreter.hpp>

#include "operators.hpp"

namespace zv::perception::dsl::interpreter {

using namespace operators;

// Accepts the text only if all of it is a number: the format is checked by hand before from_chars
// runs, so "12abc" or " 3" is refused and never read in part. The sign is taken off first because
// from_chars refuses a leading '+', and it is put back on the last line, so "-0" gives negative
// zero.
std::optional<double> parse_number_text(std::string_view t) {
  std::string_view body = t;
  bool neg = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  // ieq_ascii lowers only its first argument, so the words given as the second must be in lower
  // case. "-Inf" reaches this line as "Inf" with neg set.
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
  // "5." and ".5" pass, since a digit on either side of the point is enough; "", "." and "e5" stop
  // here.
  if (mant_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are not numbers.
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

// Gives a value for every position. One past the end counts as 0, so gt with the single argument 3
// compares 3 > 0. A nested node is evaluated by eval_node, which calls back here for its own
// arguments. A string is read as a number where it can be: "2.5" gives 2.5 and "nose" gives 0.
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

// Walks the expression tree recursively and changes nothing in ctx. An unknown operator name
// becomes Op::zero and so yields 0.
EvalValue eval_node(const IrNode& node, const EvalContext& ctx) {
  using V = EvalValue;
  const auto& args = node.args;
  const Op op = op_from_name(node.op);
  const Arity ar = arity(op);
  // Stops the operators whose formula makes no sense with a missing operand. clamp with two
  // arguments gives 0 here; without this test its upper bound would be read as 0.
  if (args.size() < ar.needs) return V::number(0.0);
  // num and vec evaluate the argument anew at each call, so an operator pays only for the
  // positions it asks for.
  auto num = [&](std::size_t i) { return eval_arg(args, i, ctx).as_number(); };
  auto vec = [&](std::size_t i) { return eval_arg(args, i, ctx).as_vector(); };
  switch (op) {
    case Op::lit:
    case Op::zero: return V::number(0.0);
    // The comparisons look at x alone, so a vector operand takes part with its x component. A NaN
    // on either side makes them false.
    case Op::gt: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x > b.x); }
    case Op::ge: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x >= b.x); }
    case Op::lt: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x < b.x); }
    case Op::le: { auto [a, b] = eval_first_two_args(args, ctx); return V::boolean(a.x <= b.x); }
    case Op::eq: {
      auto [a, b] = eval_first_two_args(args, ctx);
      // The tolerance is absolute: 1 and 1 + 1e-10 are equal, 1 and 1 + 1e-8 are not.
      return V::boolean(std::fabs(a.x - b.x) < 1e-9);
    }
    case Op::and_:
    // Both operators stop at the first argument that settles the result. A plain number is true
    // above 0.5, so 0.5 itself is false. A string leaves t false, which makes "and" fail.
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
      // No argument settled it, so "and" is true and "or" is false, also when the list is empty.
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
      // The result points from the first argument to the second: (1,2,3) and (4,6,3) give (3,4,0).
      const V a = vec(0), b = vec(1);
      return V::vector(b.x - a.x, b.y - a.y, b.z - a.z);
    }
    case Op::project: return op_project(vec(0), vec(1));
    case Op::angle: return V::number(op_angle(vec(0), vec(1)));
    case Op::normalize: return op_normalize(vec(0));
    // The argument is passed on as it is, so a nested node that yields a vector stays a vector.
    case Op::const_: return args.empty() ? V::number(0.0) : eval_arg(args, 0, ctx);
    case Op::joint: {
      const auto j = joint_arg(args, 0);
      // The bound test must come before the array access, because joint_arg returns unknown_joint
      // for a missing or unknown name. An absent joint gives the origin; "visible" is what tells
      // it from a joint that really stands there.
      if (j >= pose::joint_count || !pose::is_present(ctx.joints[j])) return V::vector(0, 0, 0);
      const auto& p = ctx.joints[j];
      return V::vector(p.x, p.y, p.z);
    }
    case Op::score: {
      const auto j = joint_arg(args, 0);
      // The score is returned as stored, with no is_present test, so it can be read for a joint
      // that "joint" treats as absent.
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
      // Both lookups must succeed before axis_value runs, since that function would take -1 for z.
      if (j >= pose::joint_count || a < 0) return V::number(0.0);
      return V::number(axis_value(ctx.joints[j], a));
    }
    // duration and cooldown ignore their arguments and read the state and the clock in ctx, both
    // in milliseconds.
    case Op::duration: return V::number(op_duration(ctx.state, ctx.now_ms));
    case Op::cooldown: return V::number(op_cooldown(ctx.state, ctx.now_ms));
  }
  return V::number(0.0);
}

}  // namespace zv::perception::dsl::interpreter
