#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zv::perception::dsl {

struct IrNodeArg;

// One expression node. `op` is free text: the interpreter gives it meaning.
struct IrNode {
  std::string op;
  std::vector<IrNodeArg> args;

  friend bool operator==(const IrNode&, const IrNode&);
};

// An argument: a nested node, a number, or a string kept exactly as written.
struct IrNodeArg {
  std::variant<IrNode, double, std::string> value;

  friend bool operator==(const IrNodeArg&, const IrNodeArg&) = default;
};

inline bool operator==(const IrNode& a, const IrNode& b) {
  return a.op == b.op && a.args == b.args;
}

// What a rule emits when it fires.
struct EmitKind {
  struct Discrete {
    std::string label;
    friend bool operator==(const Discrete&, const Discrete&) = default;
  };
  struct Continuous {
    std::string target;
    // Kept sorted by name (byte order) so output is the same on every run.
    std::map<std::string, IrNode> fields;
    friend bool operator==(const Continuous&, const Continuous&) = default;
  };
  std::variant<Discrete, Continuous> value;

  friend bool operator==(const EmitKind&, const EmitKind&) = default;
};

// How a rule turns its activation into emissions, in declaration order.
enum class RuleModifier : std::uint8_t { click, press, repeated, duration, continuous };

std::string_view name(RuleModifier m);

struct IrRule {
  std::string id;
  std::string group;
  std::vector<std::string> inputs;
  std::vector<IrNode> preconditions;
  IrNode when;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> cooldown_ms;
  RuleModifier modifier = RuleModifier::click;
  EmitKind emit;

  friend bool operator==(const IrRule&, const IrRule&) = default;
};

// A rule pack, the intermediate representation of the rule language.
struct DslIr {
  std::uint32_t schema_version = 0;
  std::string rule_pack_id;
  std::string rule_pack_version;
  std::vector<IrRule> rules;

  // The pack as JSON: every member in declaration order, timings as null when
  // unset, numbers in their shortest form with a fraction ("1.0"). Pretty
  // output puts each member on its own line with a two-space indent.
  std::string serialize(bool pretty = true) const;

  friend bool operator==(const DslIr&, const DslIr&) = default;
};

// Reads a rule pack from JSON text. Does not validate. The error is the
// reader's message followed by " at line L column C".
std::expected<DslIr, std::string> parse_rule_pack(std::string_view text);

// The pack's lint findings in order (pack-level first); empty when valid.
std::vector<std::string> validate_rule_pack(const DslIr& pack);

// Things that are allowed but probably not meant: each rule id given more
// than once, named once, in the order of its first repetition. Such rules
// each keep their own state.
std::vector<std::string> rule_pack_warnings(const DslIr& pack);

}  // namespace zv::perception::dsl
