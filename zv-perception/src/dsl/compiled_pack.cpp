// The compiled program: compiling a pack's rules into one flat array, evaluating it, and the
// rules' firing from frame to frame.
#include "compiled_pack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <zv/core/json.hpp>
#include <zv/core/number.hpp>

namespace zv::perception::dsl::interpreter {

using namespace operators;

// Stores the value in lits_ and adds a childless node whose `first` points at it. The returned
// index is the node's place in nodes_, not the value's place in lits_, so it can be used like the
// index of any other compiled node.
std::uint32_t CompiledPack::literal(const EvalValue& v) {
  lits_.push_back(v);
  nodes_.push_back({Op::lit, 0, 0, 0, static_cast<std::uint32_t>(lits_.size() - 1)});
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// Appends a node whose children are already compiled, copying their indices into one contiguous
// run of kids_. If the operands are all literals, the node is folded: add(2, 3) has its literals
// at nodes 0 and 1, is pushed as node 2, evaluates to 5, is dropped, and a literal 5 takes index
// 2.
std::uint32_t CompiledPack::push(Op op, std::uint8_t joint, std::uint8_t axis,
                                 const std::vector<std::uint32_t>& kids) {
  const auto first = static_cast<std::uint32_t>(kids_.size());
  kids_.insert(kids_.end(), kids.begin(), kids.end());
  nodes_.push_back({op, joint, axis, static_cast<std::uint32_t>(kids.size()), first});
  const auto idx = static_cast<std::uint32_t>(nodes_.size() - 1);
  // These operators have an empty child list, and all_of is true for an empty list. Without this
  // exclusion they would be folded into whatever the blank frame below gives.
  const bool reads_frame = op == Op::joint || op == Op::score || op == Op::visible ||
                           op == Op::axis || op == Op::duration || op == Op::cooldown;
  if (!reads_frame && std::all_of(kids.begin(), kids.end(), [&](auto k) { return is_literal(k); })) {
    // Nothing below reads the frame or the state: compute it once, here.
    static const pose::Joints no_joints{};
    static const RuleState no_state{};
    const EvalValue v = eval(idx, Frame{&no_joints, &no_state, 0});
    // Only the node just added and its child run are removed. The operand literals stay where they
    // are, so indices handed out earlier remain valid.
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
  // Text that does not parse as a number counts as 0, the same as a missing argument.
  return literal(EvalValue::number(parse_number_text(std::get<std::string>(v)).value_or(0.0)));
}

// Compiles a node depth first: children get their indices before the parent is pushed. Malformed
// nodes become literals here, so evaluation needs no argument checks of its own.
std::uint32_t CompiledPack::compile(const IrNode& n) {
  const Op op = op_from_name(n.op);
  const auto& args = n.args;
  std::vector<std::uint32_t> kids;
  switch (op) {
    case Op::lit:
    case Op::zero: return literal(EvalValue::number(0.0));
    // The operator leaves no node of its own; the caller gets the index of the compiled argument
    // directly.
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
        // One deciding constant settles the whole node, whatever the other arguments are: "and"
        // with a plain 0.3 is false in every frame, while a plain 0.8 is simply left out.
        if (is_and && !t) return literal(EvalValue::boolean(false));
        if (!is_and && t) return literal(EvalValue::boolean(true));
      }
      // When no children remain, push folds the node by running the empty loop in num(): "and"
      // becomes true and "or" becomes false.
      return push(op, 0, 0, kids);
    }
    case Op::joint:
    case Op::score:
    case Op::visible: {
      const auto j = joint_arg(args, 0);
      // An unresolved joint is replaced by a constant here, which is why num() and vec() can index
      // the joint array without a range check.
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
      // The negative axis result has to be caught before the cast to an unsigned byte below, where
      // it would turn into a large index.
      if (args.size() < 2 || j >= pose::joint_count || a < 0) {
        return literal(EvalValue::number(0.0));
      }
      return push(op, j, static_cast<std::uint8_t>(a), kids);
    }
    case Op::duration:
    case Op::cooldown: return push(op, 0, 0, kids);
    default: break;
  }
  // Fewer arguments than `needs` makes the whole node 0. Positions from there up to `reads` are
  // filled with 0 by compile_arg, and arguments beyond `reads` are not compiled. num() and vec()
  // index their children unchecked, so `reads` must cover each operand they use.
  const Arity ar = arity(op);
  if (args.size() < ar.needs) return literal(EvalValue::number(0.0));
  for (std::size_t i = 0; i < ar.reads; ++i) kids.push_back(compile_arg(args, i));
  return push(op, 0, 0, kids);
}

// Evaluation is split by what the caller needs, so scalar subtrees never
// build vectors: num() gives a node's value as a number, vec() as a vector,
// truthy() its truth, eval() the value itself.
EvalValue CompiledPack::eval(std::uint32_t i, const Frame& f) const {
  // The switch restores the kind that num() loses: comparisons and logic come back as flags,
  // vector operators as vectors, the rest as numbers. Folded literals and a rule's `when` depend
  // on that kind.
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
    // Vectors must not go through num(), which keeps only x. (0, 1, 0) is true here but its x
    // alone would be false, and (0.2, 0, 0) is true although the number 0.2 is not.
    case Op::normalize: return vec(i, f).truthy();
    default: return num(i, f) > 0.5;
  }
}

// vec() hands scalar operators to num(), and num() hands vector operators back to vec(). The two
// lists of vector operators must match: one that num() forwards but vec() lacks would recurse
// without end.
EvalValue CompiledPack::vec(std::uint32_t i, const Frame& f) const {
  using V = EvalValue;
  const CNode& n = nodes_[i];
  // A literal's `first` indexes the literals, and a pack of constants has no kids at all.
  const std::uint32_t* k = n.nargs == 0 ? nullptr : kids_.data() + n.first;
  switch (n.op) {
    case Op::lit: return lits_[n.first].as_vector();
    case Op::joint: {
      const auto& p = (*f.joints)[n.joint];
      // An absent joint reads as the origin, so its NaN coordinates stay out of the arithmetic.
      // Presence ignores z, so a NaN z on a present joint still gets through.
      return pose::is_present(p) ? V::vector(p.x, p.y, p.z) : V::vector(0, 0, 0);
    }
    case Op::cross: return op_cross(vec(k[0], f), vec(k[1], f));
    case Op::vector: {
      const V a = vec(k[0], f), b = vec(k[1], f);
      // The result points from the first operand to the second: (1, 2, 3) and (4, 6, 8) give (3,
      // 4, 5).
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
    // The tolerance is absolute, so 0.1 + 0.2 equals 0.3. NaN equals nothing, and two infinities
    // of the same sign are not equal either, because their difference is NaN.
    case Op::eq: return b(std::fabs(num(k[0], f) - num(k[1], f)) < 1e-9);
    case Op::and_:
      for (std::uint32_t a = 0; a < n.nargs; ++a) {
        // Stops at the first false operand. Operands go through truthy() rather than num() so that
        // vectors count by all their components.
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
    // The raw score is returned even when the joint does not count as present.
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
    // compile() turns both of these into literals, so they do not appear in nodes_; the cases keep
    // the switch complete.
    case Op::zero:
    case Op::const_: return 0.0;
  }
  return 0.0;
}

// Preconditions and fields are stored as contiguous runs in pre_ and fields_, and the rule holds
// only the start and length of each. Text that does not change between frames is prepared here.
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
    // Only the first dot splits, and the part before it replaces the rule's own group:
    // "hand.open.wide" gives group "hand" and label "open.wide".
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
      // Keys carry their own comma and quoting, so evaluate() only has to append values. Target
      // "t" with fields x and y yields t:{"x":0.5,"y":0.25}.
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

// Writes at most one emission per rule into the front of `out` and returns how many. `out` is not
// shrunk, so entries past the returned count are left over from earlier frames and must be
// ignored.
std::size_t CompiledPack::evaluate(const pose::Joints& joints, std::uint64_t time_ns,
                                   std::vector<RuleEmission>& out) {
  // The division drops the fraction, so frames at 5,100,000 and 5,900,000 ns both have time 5. The
  // firing rules below have to cope with such equal times.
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
      // Unlike a false `when`, a failed precondition keeps next_repeat_ms. With a repeat due at
      // 500, a failure at 450 and a pass at 470, the rule still waits until 500.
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
    // With a cooldown of 200 and a firing at 1000, the gate opens at 1200. Without a cooldown the
    // time must have moved on, which stops a click from firing twice in frames that share a
    // millisecond.
    const auto gate = [&] {
      if (!st.last_fired_ms) return true;
      return r.cooldown_ms ? now >= sat_add(*st.last_fired_ms, *r.cooldown_ms)
                           : now > *st.last_fired_ms;
    };
    bool fires = false;
    switch (r.modifier) {
      // A click can fire only in the millisecond its activation began. If the gate is closed then,
      // the click is lost, not delayed, until the rule goes inactive and activates again.
      case RuleModifier::click: fires = st.since_ms == now && gate(); break;
      case RuleModifier::press:
      case RuleModifier::continuous: fires = true; break;
      case RuleModifier::repeated:
        if (st.next_repeat_ms) {
          fires = now >= *st.next_repeat_ms;
        } else {
          // First firing of an activation: immediate, unless a cooldown from an earlier firing is
          // still running.
          fires = !(st.last_fired_ms && r.cooldown_ms &&
                    now < sat_add(*st.last_fired_ms, *r.cooldown_ms));
        }
        break;
      case RuleModifier::duration:
        // Without duration_ms this does not fire. While the condition holds it fires again each
        // time the gate opens: active since 2000 with duration 500 and cooldown 1000, it fires at
        // 2500 and again at 3500.
        fires = r.duration_ms && now >= sat_add(st.since_ms, *r.duration_ms) && gate();
        break;
    }
    if (!fires) continue;
    st.last_fired_ms = now;
    ++st.fire_count;
    if (r.modifier == RuleModifier::repeated) {
      // Counted from the actual firing, so late frames shift the schedule and missed repeats are
      // not made up. With the default of 100, a repeat due at 1100 that fires at 1130 is next due
      // at 1230.
      st.next_repeat_ms = sat_add(now, r.cooldown_ms.value_or(100));
    }
    if (count == out.size()) out.emplace_back();
    RuleEmission& e = out[count++];
    e.group.assign(r.group);
    e.fired = true;
    if (!r.continuous) {
      e.label.assign(r.label);
      // For a vector this is its x, so a true (0, 1, 0) emits 0. A NaN x passes both comparisons
      // unchanged.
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

}  // namespace zv::perception::dsl::interpreter
