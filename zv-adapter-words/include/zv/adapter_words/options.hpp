#pragma once
// The option walk every reader of the adapter's vocabulary runs over the words after its command
// word. A reader names each of its options once, with the rules that option follows; the walk
// itself is the same for all of them:
// - a flag is its bare word, matched byte for byte;
// - a value option takes the next word as its value, whatever it looks like, or the rest of the
//   word after "option=" (possibly empty); an option that is the last word without its value is
//   refused with the reader's wording of a missing value, unless the option says what it does
//   then (the session's trailing `--trigger`);
// - any other word is for the reader to take or refuse;
// - the first refusal ends the walk, and a repeated option replaces the earlier one (the taker
//   decides).

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <zv/adapter_words/dialect.hpp>
#include <zv/adapter_words/values.hpp>

namespace zv::adapter_words {

// A flag of a reader and the field it sets.
struct Flag {
  std::string_view option;
  bool* field;
};

// A value option of a reader.
struct ValueOption {
  std::string_view option;
  // The option a missing value names (the option itself when empty).
  std::string_view named;
  // What takes the value.
  std::function<WordResult<void>(std::string_view value)> take;
  // The whole refusal of a missing value when this option words it its own way; else the walk's.
  std::string_view missing = {};
  // What the option does as the last word without a value; when empty, a missing value is refused.
  std::function<WordResult<void>()> at_end = {};
  // Whether the value may be the next word; when false only "option=value" gives one and the
  // bare option is another word.
  bool separate = true;
};

// Any other word, for the reader to take or refuse.
using OtherWord = std::function<WordResult<void>(std::string_view word)>;

// How a reader words a value option left without its value, from the name it gives.
using MissingWords = std::string (*)(std::string_view named);
// "missing value after {named}"
std::string missing_value_after(std::string_view named);
// "missing value for {named}"
std::string missing_value_for(std::string_view named);
// "{named} requires a value"
std::string requires_a_value(std::string_view named);

// Walks `words` left to right as the header says.
WordResult<void> walk_options(Words words, std::span<const Flag> flags, std::span<const ValueOption> values,
                              const OtherWord& other, MissingWords missing = &missing_value_after);

// A word that is written as an option.
inline bool is_option_word(std::string_view word) { return word.starts_with("--"); }

// A refusal of any other word: "{prefix}{word}".
OtherWord unknown_as(std::string_view prefix);

}  // namespace zv::adapter_words
