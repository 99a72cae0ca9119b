/*
 * Converts rule packs between JSON text and DslIr, and checks their content. Record tables name
 * the members of each object and say which may be left out. Two types have a hand-written Reader
 * and Emit, because their shape depends on the data: an argument is told by its JSON type, an emit
 * object by its "kind". Parsing settles the shape only, so validate_rule_pack and
 * rule_pack_warnings are run on the parsed pack and return messages without changing it.
 */
#include <zv/perception/dsl/ir.hpp>

#include <set>

#include <nlohmann/json.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/perception/pose.hpp>

namespace zv::perception::dsl {

namespace j = zv::core::json;

std::string_view name(RuleModifier m) {
  switch (m) {
    case RuleModifier::click: return "click";
    case RuleModifier::press: return "press";
    case RuleModifier::repeated: return "repeated";
    case RuleModifier::duration: return "duration";
    case RuleModifier::continuous: return "continuous";
  }
  // Reached only by a value outside the enumeration.
  return "click";
}

// Holds the same texts as name() in a second list, so a modifier added to one must be added to the
// other.
const j::EnumNames<RuleModifier>& json_enum(j::For<RuleModifier>) {
  static const j::EnumNames<RuleModifier> names{
      {"click", RuleModifier::click},
      {"press", RuleModifier::press},
      {"repeated", RuleModifier::repeated},
      {"duration", RuleModifier::duration},
      {"continuous", RuleModifier::continuous},
  };
  return names;
}

// Declared ahead because the Reader and Emit code below works with IrNode before the tables are
// defined at the end.
const j::Record<IrNode>& json_record(j::For<IrNode>);
const j::Record<IrRule>& json_record(j::For<IrRule>);
const j::Record<DslIr>& json_record(j::For<DslIr>);

}  // namespace zv::perception::dsl

namespace zv::core::json {

namespace dsl = zv::perception::dsl;

// An argument has no tag: it is whatever the value reads as, a node first,
// then a number, then a string.
template <>
struct Reader<dsl::IrNodeArg> {
  // Takes the whole value as a tree first, so that its type can be tested before anything is
  // converted. A node's own arguments come back through this reader, which is how nested
  // expressions are read.
  static Result<dsl::IrNodeArg> read(Source& s) {
    auto tree = s.take_tree();
    if (!tree) return std::unexpected(std::move(tree.error()));
    const nlohmann::json& t = *tree;
    if (t.is_object() || t.is_array()) {
      // If the node reader refuses the value, its error is dropped and the general message at the
      // end is given instead.
      if (auto node = from_value<dsl::IrNode>(t)) return dsl::IrNodeArg{std::move(*node)};
    } else if (t.is_number_unsigned()) {
      // Unsigned is tested before integer because nlohmann's is_number_integer is also true for
      // unsigned values. In the other order 18446744073709551615 would be fetched as a signed
      // number and come out wrong. Integers beyond 2^53 are rounded to a double.
      return dsl::IrNodeArg{static_cast<double>(t.get<std::uint64_t>())};
    } else if (t.is_number_integer()) {
      return dsl::IrNodeArg{static_cast<double>(t.get<std::int64_t>())};
    } else if (t.is_number_float()) {
      return dsl::IrNodeArg{t.get<double>()};
    } else if (t.is_string()) {
      return dsl::IrNodeArg{t.get<std::string>()};
    }
    // null, booleans and objects that are not nodes end here.
    return std::unexpected(s.error("data did not match any variant of untagged enum IrNodeArg"));
  }
};

template <>
struct Emit<dsl::IrNodeArg> {
  // Writes the bare value without a tag, which is the form the reader expects. An argument read as
  // the integer 3 has become a double and is written as one.
  static void write(Writer& w, const dsl::IrNodeArg& a) {
    if (const auto* n = std::get_if<dsl::IrNode>(&a.value)) {
      Emit<dsl::IrNode>::write(w, *n);
    } else if (const auto* d = std::get_if<double>(&a.value)) {
      w.f64(*d);
    } else {
      w.string(std::get<std::string>(a.value));
    }
  }
};

namespace {

// Describes a tree value in the terms invalid_type wants, so that a refused member is reported
// with what was found. As in the argument reader, unsigned must be tested before integer.
Found found_of(const nlohmann::json& t) {
  Found f;
  if (t.is_null()) {
    f.kind = Found::Kind::null;
  } else if (t.is_boolean()) {
    f.kind = Found::Kind::boolean;
    f.b = t.get<bool>();
  } else if (t.is_number_unsigned()) {
    f.kind = Found::Kind::unsigned_integer;
    f.u = t.get<std::uint64_t>();
  } else if (t.is_number_integer()) {
    f.kind = Found::Kind::signed_integer;
    f.i = t.get<std::int64_t>();
  } else if (t.is_number_float()) {
    f.kind = Found::Kind::floating;
    f.f = t.get<double>();
  } else if (t.is_string()) {
    f.kind = Found::Kind::string;
    f.s = t.get<std::string>();
  } else if (t.is_array()) {
    f.kind = Found::Kind::sequence;
  } else {
    f.kind = Found::Kind::map;
  }
  return f;
}

// One member of the emit object, kept until the tag says which variant it is. A text member
// whose value is not a string keeps its refusal from where the value stood, so a file's
// reader is pointed at the value and not at the end of the object.
struct Held {
  std::optional<nlohmann::json> value;
  std::optional<Error> not_text;
  // Noted rather than refused at once, because a repeat matters only if the chosen variant uses
  // the member: a discrete emit with two "target" members is still read.
  bool repeated = false;
};

}  // namespace

// The emit object is tagged by its member "kind", which may stand anywhere
// among the others, so every member is held until the object ends.
template <>
struct Reader<dsl::EmitKind> {
  // Works in two stages: the loop collects the members in whatever order they stand, then the
  // variant named by "kind" picks what it needs and reports what is absent, repeated or of the
  // wrong type.
  static Result<dsl::EmitKind> read(Source& s) {
    static constexpr std::string_view expected = "internally tagged enum EmitKind";
    auto found = s.next_value();
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->kind != Found::Kind::map) return std::unexpected(s.invalid_type(*found, expected));
    if (auto r = s.begin_object(); !r) return std::unexpected(std::move(r.error()));
    std::optional<std::size_t> kind;
    Held label, target, fields;
    for (;;) {
      auto key = s.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      const std::string& k = **key;
      // Other keys leave held null and their values are skipped, so unknown members do no harm.
      Held* held = k == "label" ? &label : k == "target" ? &target : k == "fields" ? &fields : nullptr;
      if (k == "kind") {
        // Both variants depend on "kind", so a second one is refused right away.
        if (kind) return std::unexpected(s.error(duplicate_field_text("kind")));
        auto v = read_variant(s, {"discrete", "continuous"});
        if (!v) return std::unexpected(std::move(v.error()));
        kind = *v;
      } else if (held != nullptr) {
        auto v = s.take_tree();
        if (!v) return std::unexpected(std::move(v.error()));
        // Must run before value is overwritten below, as it asks whether an earlier value is
        // there. A third occurrence keeps it true.
        held->repeated = held->value.has_value();
        // The refusal belongs to the latest value, so one left by an earlier occurrence is
        // cleared. The new one is made now, while the source still stands at the value.
        held->not_text.reset();
        if (!v->is_string()) held->not_text = s.invalid_type(found_of(*v), "a string");
        held->value = std::move(*v);
      } else if (auto r = s.skip_value(); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
    if (auto r = s.end_object(); !r) return std::unexpected(std::move(r.error()));
    if (!kind) return std::unexpected(s.error(missing_field_text("kind")));

    // The order decides which error is seen: a repeated member is reported before a missing one,
    // and a wrong type last.
    auto text_member = [&](const Held& h, std::string_view name) -> Result<std::string> {
      if (h.repeated) return std::unexpected(s.error(duplicate_field_text(name)));
      if (!h.value) return std::unexpected(s.error(missing_field_text(name)));
      if (h.not_text) return std::unexpected(*h.not_text);
      return h.value->get<std::string>();
    };
    // The index follows the list given to read_variant: 0 is discrete, 1 is continuous.
    if (*kind == 0) {
      auto l = text_member(label, "label");
      if (!l) return std::unexpected(std::move(l.error()));
      return dsl::EmitKind{dsl::EmitKind::Discrete{std::move(*l)}};
    }
    // Both repeats are checked before either value is used, so a repeated "fields" is reported
    // even when "target" is missing.
    if (target.repeated) return std::unexpected(s.error(duplicate_field_text("target")));
    if (fields.repeated) return std::unexpected(s.error(duplicate_field_text("fields")));
    auto t = text_member(target, "target");
    if (!t) return std::unexpected(std::move(t.error()));
    if (!fields.value) return std::unexpected(s.error(missing_field_text("fields")));
    auto f = from_value<std::map<std::string, dsl::IrNode>>(*fields.value);
    // "fields" is converted from the held tree, so only the text of that error is kept and raised
    // again through the source.
    if (!f) return std::unexpected(s.error(f.error().text));
    return dsl::EmitKind{dsl::EmitKind::Continuous{std::move(*t), std::move(*f)}};
  }
};

template <>
struct Emit<dsl::EmitKind> {
  // Writes only the members of the variant held, with "kind" first.
  static void write(Writer& w, const dsl::EmitKind& e) {
    w.begin_object();
    if (const auto* d = std::get_if<dsl::EmitKind::Discrete>(&e.value)) {
      w.key("kind").string("discrete");
      w.key("label").string(d->label);
    } else {
      const auto& c = std::get<dsl::EmitKind::Continuous>(e.value);
      w.key("kind").string("continuous");
      w.key("target").string(c.target);
      w.key("fields");
      Emit<std::map<std::string, dsl::IrNode>>::write(w, c.fields);
    }
    w.end_object();
  }
};

}  // namespace zv::core::json

namespace zv::perception::dsl {

const j::Record<IrNode>& json_record(j::For<IrNode>) {
  static const j::Record<IrNode> r{"IrNode", {
      j::required("op", &IrNode::op),
      j::defaulted("args", &IrNode::args),
  }};
  return r;
}

// A rule may leave out its preconditions and both times; the other members must be there.
const j::Record<IrRule>& json_record(j::For<IrRule>) {
  static const j::Record<IrRule> r{"IrRule", {
      j::required("id", &IrRule::id),
      j::required("group", &IrRule::group),
      j::required("inputs", &IrRule::inputs),
      j::defaulted("preconditions", &IrRule::preconditions),
      j::required("when", &IrRule::when),
      j::optional("duration_ms", &IrRule::duration_ms),
      j::optional("cooldown_ms", &IrRule::cooldown_ms),
      j::required("modifier", &IrRule::modifier),
      j::required("emit", &IrRule::emit),
  }};
  return r;
}

const j::Record<DslIr>& json_record(j::For<DslIr>) {
  static const j::Record<DslIr> r{"DslIr", {
      j::required("schema_version", &DslIr::schema_version),
      j::required("rule_pack_id", &DslIr::rule_pack_id),
      j::required("rule_pack_version", &DslIr::rule_pack_version),
      j::required("rules", &DslIr::rules),
  }};
  return r;
}

std::expected<DslIr, std::string> parse_rule_pack(std::string_view text) {
  auto r = j::read<DslIr>(text);
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

std::string DslIr::serialize(bool pretty) const {
  // Nothing in a pack (texts, numbers) can fail to write.
  auto r = j::to_text(*this, pretty ? j::Style::pretty : j::Style::compact);
  // A failed write would give an empty string, as the signature has no room for an error.
  return r ? std::move(*r) : std::string{};
}

// Collects every problem instead of stopping at the first, so an empty result means the pack
// passed. With inputs "nose" and "tail" there is one message, for "tail". Expressions in "when"
// are not looked into here.
std::vector<std::string> validate_rule_pack(const DslIr& pack) {
  std::vector<std::string> out;
  if (pack.schema_version == 0) out.emplace_back("schema_version must be >= 1");
  if (pack.rule_pack_id.empty()) out.emplace_back("rule_pack_id is required");
  for (const auto& r : pack.rules) {
    if (r.id.empty()) out.emplace_back("rule id is required");
    if (r.group.empty()) out.push_back("rule '" + r.id + "': group is required");
    if (r.inputs.empty()) out.push_back("rule '" + r.id + "': inputs must not be empty");
    for (const auto& in : r.inputs) {
      if (pose::joint_from_name(in) == pose::unknown_joint) {
        out.push_back("rule '" + r.id + "': unknown joint '" + in + "'");
      }
    }
  }
  return out;
}

std::vector<std::string> rule_pack_warnings(const DslIr& pack) {
  std::vector<std::string> out;
  // The views point at the ids inside pack, which outlives both sets.
  std::set<std::string_view> seen, reported;
  for (const auto& r : pack.rules) {
    // The first insert fails from the second occurrence on, and the second insert succeeds just
    // once per id, so three rules with the id "a" give one message.
    if (!seen.insert(r.id).second && reported.insert(r.id).second) {
      out.push_back("duplicate rule id '" + r.id + "'");
    }
  }
  return out;
}

}  // namespace zv::perception::dsl
