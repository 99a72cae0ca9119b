#pragma once
// Tables and macros the transfer tests of the adapter client and of its words move.

#include <cstddef>

#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::testkit::sample_records {

// A finalized v7 table of `entries` copies of one binding (right A to the space key).
inline protocol::jc2::Jc2MappingV7Config table_of(std::size_t entries) {
  auto t = protocol::jc2::Jc2MappingV7Config::default_template();
  t.entries.clear();
  auto e = protocol::jc2::bind_mapping("kbm", "right.a", "key:space", {});
  for (std::size_t i = 0; i < entries; ++i) t.entries.push_back(*e);
  t.finalize();
  return t;
}

// One macro of two frames (448 bytes as a blob): ctrl taps space.
inline protocol::ondrel_macro::OndrelMacroV1Config two_frame_macro() {
  protocol::ondrel_macro::MacroSpec spec;
  spec.name = "jump";
  spec.trigger = "mod.ctrl";
  spec.tap = {"key.space"};
  return *protocol::ondrel_macro::build_macro_config(spec);
}

}  // namespace zv::testkit::sample_records
