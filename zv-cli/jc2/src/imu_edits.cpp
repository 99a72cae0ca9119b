#include <zv/cli/jc2/imu_edits.hpp>

#include <zv/protocol/jc2_grammar.hpp>

namespace zv::cli::commands::jc2 {
namespace pj = zv::protocol::jc2;

EditResult word_into(std::uint8_t& field, const std::optional<std::string>& word,
                     WordResult<std::uint8_t> (*parse)(std::string_view)) {
  if (!word) return {};
  auto v = parse(*word);
  if (!v) return std::unexpected(v.error());
  field = *v;
  return {};
}

EditResult source_into(std::uint8_t& side, std::uint8_t& type, std::uint8_t& id,
                       const std::optional<std::string>& word) {
  if (!word) return {};
  auto s = pj::parse_single_side_source(*word);
  if (!s) return std::unexpected(s.error());
  side = s->source_side;
  type = s->source_type;
  id = s->source_id;
  return {};
}

EditResult invert_into(std::uint8_t& flags, const std::optional<std::string>& invert_x,
                       const std::optional<std::string>& invert_y) {
  for (auto [word, label, bit] :
       {std::tuple{&invert_x, "invert-x", std::uint8_t{1}}, std::tuple{&invert_y, "invert-y", std::uint8_t{2}}}) {
    if (!*word) continue;
    auto on = parse_switch(label, **word);
    if (!on) return std::unexpected(on.error());
    flags = static_cast<std::uint8_t>(*on ? (flags | bit) : (flags & ~bit));
  }
  return {};
}

EditResult gesture_level_into(std::uint8_t& field, std::optional<std::uint8_t> level, std::string_view what) {
  if (!level) return {};
  if (*level > 10) return std::unexpected(fmt::format("{} must be in the range 0..{}", what, 10));
  field = *level;
  return {};
}

}  // namespace zv::cli::commands::jc2
