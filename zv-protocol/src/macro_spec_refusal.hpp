#pragma once
// The two shapes of a MacroSpecError the trigger grammar and the macro builder answer with.
#include <expected>
#include <string>
#include <utility>

#include "zv/protocol/ondrel_macro_trigger.hpp"

namespace zv::protocol::ondrel_macro::spec_refusal {

using K = MacroSpecError::Kind;
inline std::unexpected<MacroSpecError> because(K kind) { return std::unexpected(MacroSpecError{.kind = kind}); }
inline std::unexpected<MacroSpecError> refused(std::string text) {
  return std::unexpected(MacroSpecError{.kind = K::refused, .text = std::move(text)});
}

}  // namespace zv::protocol::ondrel_macro::spec_refusal
