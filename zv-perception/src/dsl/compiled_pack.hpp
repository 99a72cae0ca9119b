#pragma once
// The compiled form of a rule pack: every node of every rule in one flat array, operator names
// and joint names resolved, missing arguments and constant subtrees folded into literals.
// Evaluation reads only this array and the frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zv/core/fatal.hpp>
#include <zv/perception/dsl/interpreter.hpp>

#include "operators.hpp"

namespace zv::perception::dsl::interpreter {

using operators::Op;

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

}  // namespace zv::perception::dsl::interpreter
