#include <zv/codec/actionset.hpp>

namespace zv::codec::actionset {

namespace {
constexpr std::string_view full_press_types[] = {"click", "press", "repeated", "duration"};
constexpr std::string_view basic_press_types[] = {"press", "click"};
}  // namespace

// Word lists this short are faster to scan than to hash, and need no
// first-use construction.
bool is_full_press_type(std::string_view word) {
  for (auto w : full_press_types) {
    if (w == word) return true;
  }
  return false;
}

bool is_basic_press_type(std::string_view word) {
  for (auto w : basic_press_types) {
    if (w == word) return true;
  }
  return false;
}

bool is_group_name(std::string_view name) {
  for (auto g : group_names) {
    if (g == name) return true;
  }
  return false;
}

}  // namespace zv::codec::actionset
