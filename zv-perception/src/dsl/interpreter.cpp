/*
 * Runs single expressions and whole rule packs through CompiledPack, which holds the compiled code
 * and does the evaluation. CompiledNode compiles one expression and evaluates it against the
 * joints, state and time its caller supplies. RuleInterpreter compiles a pack and takes one pose
 * frame per call, and evaluate_frame copies the emissions for callers that keep them.
 */
#include <zv/perception/dsl/interpreter.hpp>

#include <memory>
#include <utility>

#include "compiled_pack.hpp"

namespace zv::perception::dsl::interpreter {

CompiledNode::CompiledNode(const IrNode& node) : code_(std::make_unique<CompiledPack>()) {
  root_ = code_->compile(node);
}
CompiledNode::~CompiledNode() = default;
CompiledNode::CompiledNode(CompiledNode&&) noexcept = default;
CompiledNode& CompiledNode::operator=(CompiledNode&&) noexcept = default;

EvalValue CompiledNode::eval(const EvalContext& ctx) const {
  return code_->eval(root_, CompiledPack::Frame{&ctx.joints, &ctx.state, ctx.now_ms});
}

// The compiled form is built from pack_, not from the parameter, which has been moved from by
// then; pack_ must therefore be initialised first.
RuleInterpreter::RuleInterpreter(DslIr pack)
    : pack_(std::move(pack)), compiled_(std::make_unique<CompiledPack>(pack_)) {}
RuleInterpreter::~RuleInterpreter() = default;
RuleInterpreter::RuleInterpreter(RuleInterpreter&&) noexcept = default;
RuleInterpreter& RuleInterpreter::operator=(RuleInterpreter&&) noexcept = default;

std::span<const RuleEmission> RuleInterpreter::evaluate(const pose::Joints& joints,
                                                        std::uint64_t time_ns) {
  const std::size_t n = compiled_->evaluate(joints, time_ns, emissions_);
  // Only the first n entries belong to this frame. The span points into emissions_, which the next
  // call writes again.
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
