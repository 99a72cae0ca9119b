#pragma once
// What every word reader of the adapter's vocabulary takes: the words after its command word as
// typed, and the front end whose rules and texts apply where the front ends differ.

#include <cstdint>
#include <span>
#include <string>

namespace zv::adapter_words {

// The local session's `jc2` lines, or the daemon's text methods (which the daemon-backed
// session calls).
enum class Dialect : std::uint8_t { session, daemon };
using Words = std::span<const std::string>;

}  // namespace zv::adapter_words
