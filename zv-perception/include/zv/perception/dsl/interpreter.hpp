#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zv/perception/dsl/ir.hpp>
#include <zv/perception/pose.hpp>

namespace zv::perception::dsl::interpreter {

// The value of an expression.
struct EvalValue {
  enum class Kind : std::uint8_t { Number, Vector3, Bool };
  Kind kind = Kind::Number;
  double x = 0.0;  // the number, the vector's x, or 1/0 for a flag
  double y = 0.0;
  double z = 0.0;

  static EvalValue number(double n) { return {Kind::Number, n, 0.0, 0.0}; }
  static EvalValue vector(double x, double y, double z) { return {Kind::Vector3, x, y, z}; }
  static EvalValue boolean(bool b) { return {Kind::Bool, b ? 1.0 : 0.0, 0.0, 0.0}; }

  // A vector gives its x, a flag 1 or 0.
  double as_number() const { return x; }
  // A number n gives (n, n, n), a flag (1, 1, 1) or (0, 0, 0).
  EvalValue as_vector() const { return kind == Kind::Vector3 ? *this : vector(x, x, x); }
  // A number above 0.5; a set flag; a vector with any component not 0.
  bool truthy() const {
    if (kind == Kind::Vector3) return x != 0.0 || y != 0.0 || z != 0.0;
    return x > 0.5;
  }
};

// Run-time state of one rule; times in milliseconds.
struct RuleState {
  bool active = false;
  std::uint64_t since_ms = 0;
  std::optional<std::uint64_t> last_fired_ms;
  std::optional<std::uint64_t> next_repeat_ms;
  std::uint64_t fire_count = 0;

  friend bool operator==(const RuleState&, const RuleState&) = default;
};

// What evaluation reads besides the node.
struct EvalContext {
  const pose::Joints& joints;
  const RuleState& state;
  std::uint64_t now_ms;
};

// One firing of a rule.
struct RuleEmission {
  std::string group;
  std::string label;
  float value = 0.0F;
  bool fired = true;

  friend bool operator==(const RuleEmission&, const RuleEmission&) = default;
};

// Evaluates `node` directly from the pack records. The interpreter runs a
// compiled form of the same rules; this is the reference it must agree with.
EvalValue eval_node(const IrNode& node, const EvalContext& ctx);
// The argument at `pos`: Number 0 when absent, a string read as a number.
EvalValue eval_arg(const std::vector<IrNodeArg>& args, std::size_t pos, const EvalContext& ctx);
struct EvalPair {
  EvalValue a;
  EvalValue b;
};
EvalPair eval_first_two_args(const std::vector<IrNodeArg>& args, const EvalContext& ctx);

// Reads a number the way string arguments are read: optional sign, digits with
// optional fraction and exponent, or inf/infinity/nan in any case; no blanks.
std::optional<double> parse_number_text(std::string_view text);

class CompiledPack;

// One node compiled on its own, the way the interpreter compiles rules:
// operator and joint names resolved, constant subtrees computed once.
class CompiledNode {
 public:
  explicit CompiledNode(const IrNode& node);
  ~CompiledNode();
  CompiledNode(CompiledNode&&) noexcept;
  CompiledNode& operator=(CompiledNode&&) noexcept;

  EvalValue eval(const EvalContext& ctx) const;

 private:
  std::unique_ptr<CompiledPack> code_;
  std::uint32_t root_ = 0;
};

// Runs a rule pack over pose frames. Each rule keeps its own state by its
// position in the pack. Frames are expected in time order; a time earlier
// than a stored one makes the elapsed times 0. Not thread-safe.
class RuleInterpreter {
 public:
  explicit RuleInterpreter(DslIr pack);
  ~RuleInterpreter();
  RuleInterpreter(RuleInterpreter&&) noexcept;
  RuleInterpreter& operator=(RuleInterpreter&&) noexcept;

  static RuleInterpreter make(DslIr pack) { return RuleInterpreter(std::move(pack)); }

  // Evaluates every rule once for this frame and returns its emissions in
  // pack order. The span stays valid until the next call; no allocation
  // happens once the buffers have grown to the pack's needs.
  std::span<const RuleEmission> evaluate(const pose::Joints& joints, std::uint64_t time_ns);

  const DslIr& pack() const { return pack_; }
  // The state of the rule at `index` in the pack.
  const RuleState& state(std::size_t index) const;

 private:
  DslIr pack_;
  std::unique_ptr<CompiledPack> compiled_;
  std::vector<RuleEmission> emissions_;
};

// The list form of RuleInterpreter::evaluate.
std::vector<RuleEmission> evaluate_frame(RuleInterpreter& interp, const pose::Joints& joints,
                                         std::uint64_t time_ns);

}  // namespace zv::perception::dsl::interpreter
