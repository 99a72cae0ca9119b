/*
 * Builds expression nodes, rules and packs from the inside out: arg wraps a literal or a node,
 * node collects args under an operator, rule takes a node as its condition, and pack_of gathers
 * the rules.
 */
#pragma once
// Small builders for rule-pack records, so tests read like the packs they stand for.

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include <zv/perception/dsl/interpreter.hpp>
#include <zv/perception/dsl/ir.hpp>
#include <zv/perception/pose.hpp>

namespace zv::perception::testing {

using dsl::IrNode;
using dsl::IrNodeArg;

inline IrNodeArg arg(double d) { return IrNodeArg{d}; }
// Keeps `arg(0)` unambiguous: a literal 0 converts equally well to double and to a null `const
// char*`.
inline IrNodeArg arg(int d) { return IrNodeArg{static_cast<double>(d)}; }
inline IrNodeArg arg(const char* s) { return IrNodeArg{std::string(s)}; }
inline IrNodeArg arg(IrNode n) { return IrNodeArg{std::move(n)}; }

inline IrNode node(std::string op, std::initializer_list<IrNodeArg> args = {}) {
  return IrNode{std::move(op), std::vector<IrNodeArg>(args)};
}
inline IrNode joint(const char* name) { return node("joint", {arg(name)}); }
inline IrNode visible(const char* name) { return node("visible", {arg(name)}); }
inline IrNode truth() { return node("const", {arg(1)}); }

// `inputs` stays {"nose"} whatever joints `when` reads. Cooldown and duration share a type, so a
// duration alone needs std::nullopt before it.
inline dsl::IrRule rule(std::string id, dsl::RuleModifier m, IrNode when,
                        std::optional<std::uint64_t> cooldown = std::nullopt,
                        std::optional<std::uint64_t> duration = std::nullopt,
                        std::string label = "g.fired") {
  dsl::IrRule r;
  r.id = std::move(id);
  r.group = "grp";
  r.inputs = {"nose"};
  r.when = std::move(when);
  r.modifier = m;
  r.cooldown_ms = cooldown;
  r.duration_ms = duration;
  r.emit.value = dsl::EmitKind::Discrete{std::move(label)};
  return r;
}

inline dsl::DslIr pack_of(std::vector<dsl::IrRule> rules) {
  dsl::DslIr p;
  p.schema_version = 1;
  p.rule_pack_id = "test";
  p.rule_pack_version = "1";
  p.rules = std::move(rules);
  return p;
}

// Exact equality with no tolerance, except that two NaNs match; 0.0 and -0.0 also count as the
// same.
inline bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b;
}

}  // namespace zv::perception::testing
