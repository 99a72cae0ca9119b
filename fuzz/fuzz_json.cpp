// Parses arbitrary bytes with the strict reader; whatever it accepts must write
// (compact and pretty) and read back to an equal value tree. The record reader
// must agree with the tree reader on what is valid JSON, and reading a record
// from text or from the tree must not crash whatever the shape.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>

namespace fuzz_records {

// Used by Outer both as an optional and as a list element, so a single input can reach the nested
// record by two routes.
struct Inner {
  std::uint8_t a = 0;
  std::vector<std::int16_t> b;
};
struct Outer {
  std::string name;
  std::optional<Inner> inner;
  std::vector<Inner> list;
  // Holds any JSON value, so a subtree of arbitrary shape can pass through the record reader and
  // writer.
  nlohmann::json extra;
  double f = 0;
};

// Sits in the namespace of Inner so that argument-dependent lookup on For<Inner> can find it; the
// static local is built on the first call, and the returned reference stays valid afterwards.
const zv::core::json::Record<Inner>& json_record(zv::core::json::For<Inner>) {
  namespace j = zv::core::json;
  static const j::Record<Inner> r{"Inner", {j::required("a", &Inner::a), j::defaulted("b", &Inner::b)}};
  return r;
}
const zv::core::json::Record<Outer>& json_record(zv::core::json::For<Outer>) {
  namespace j = zv::core::json;
  static const j::Record<Outer> r{"Outer",
                                  {j::required("name", &Outer::name), j::optional("inner", &Outer::inner),
                                   j::defaulted("list", &Outer::list), j::defaulted("extra", &Outer::extra),
                                   j::defaulted("f", &Outer::f)}};
  return r;
}

}  // namespace fuzz_records

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace j = zv::core::json;
  // A view of the same bytes as the span below, with no copy and no terminating zero, so its
  // length must travel with it.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = j::parse(std::span<const std::uint8_t>(data, size));
  auto as_free_value = j::read<nlohmann::json>(text);
  if (value.has_value() != as_free_value.has_value()) zv::core::fatal("json fuzz: readers disagree on validity");
  if (!value) {
    if (value.error().text.empty()) zv::core::fatal("json fuzz: failure without a message");
    // Both error() calls rely on the has_value comparison above: here neither reader produced a
    // value.
    if (value.error() != as_free_value.error()) zv::core::fatal("json fuzz: readers disagree on the failure");
  } else {
    if (*value != *as_free_value) zv::core::fatal("json fuzz: readers disagree on the value");
    for (auto style : {j::Style::compact, j::Style::pretty}) {
      auto again = j::parse(j::write(*value, style));
      if (!again) zv::core::fatal("json fuzz: written text does not read back");
      if (*again != *value) zv::core::fatal("json fuzz: round trip changed the value");
    }
    // Valid JSON need not have the shape of Outer, so a failed conversion is accepted; only a
    // record that was read must write and read back.
    auto from_tree = j::from_value<fuzz_records::Outer>(*value);
    if (from_tree) {
      auto written = j::to_text(*from_tree);
      if (!written || !j::read<fuzz_records::Outer>(*written))
        zv::core::fatal("json fuzz: a record read from a tree does not write and read back");
    }
  }
  // Outside the branches above, so text that is not valid JSON reaches the record reader too.
  auto record = j::read<fuzz_records::Outer>(text);
  if (record) {
    auto written = j::to_text(*record, j::Style::pretty);
    if (!written || !j::read<fuzz_records::Outer>(*written))
      zv::core::fatal("json fuzz: a record read from text does not write and read back");
  }
  return 0;
}
