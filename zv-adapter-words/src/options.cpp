#include <zv/adapter_words/options.hpp>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace zv::adapter_words {

namespace {

// words[i] as `option VALUE` or `option=VALUE`; none for another word. A missing value is
// refused unless the option says what it does then (an empty value means it did that).
std::optional<WordResult<std::optional<std::string_view>>> option_value(Words words, std::size_t& i,
                                                                        const ValueOption& v, MissingWords missing) {
  const std::string_view word = words[i];
  if (word == v.option && v.separate) {
    if (i + 1 < words.size()) return std::optional<std::string_view>(words[++i]);
    if (v.at_end) {
      if (auto r = v.at_end(); !r) return std::unexpected(std::move(r.error()));
      return std::optional<std::string_view>();
    }
    if (!v.missing.empty()) return std::unexpected(std::string(v.missing));
    return std::unexpected(missing(v.named.empty() ? v.option : v.named));
  }
  if (word.size() > v.option.size() && word.starts_with(v.option) && word[v.option.size()] == '=')
    return std::optional<std::string_view>(word.substr(v.option.size() + 1));
  return std::nullopt;
}

}  // namespace

std::string missing_value_after(std::string_view named) { return fmt::format("missing value after {}", named); }
std::string missing_value_for(std::string_view named) { return fmt::format("missing value for {}", named); }
std::string requires_a_value(std::string_view named) { return fmt::format("{} requires a value", named); }

WordResult<void> walk_options(Words words, std::span<const Flag> flags, std::span<const ValueOption> values,
                              const OtherWord& other, MissingWords missing) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const auto flag = std::ranges::find(flags, word, &Flag::option);
    if (flag != flags.end()) {
      *flag->field = true;
      continue;
    }
    bool taken = false;
    for (const auto& v : values) {
      auto value = option_value(words, i, v, missing);
      if (!value) continue;
      if (!*value) return std::unexpected(std::move(value->error()));
      if (**value)
        if (auto r = v.take(***value); !r) return r;
      taken = true;
      break;
    }
    if (taken) continue;
    if (auto r = other(word); !r) return r;
  }
  return {};
}

OtherWord unknown_as(std::string_view prefix) {
  return [prefix](std::string_view word) -> WordResult<void> {
    return std::unexpected(fmt::format("{}{}", prefix, word));
  };
}

}  // namespace zv::adapter_words
