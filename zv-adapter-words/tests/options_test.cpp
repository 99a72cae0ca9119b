// The one option walk of the adapter's word readers: its rules as a table, each row the words,
// the rules that apply, and what the walk did with each word.
#include <zv/adapter_words/options.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace options_test {

namespace w = zv::adapter_words;
using V = std::vector<std::string>;

// What the walk did, word by word, and how it ended: "v=…" a value taken, "t!" an option that
// ended the words, "o:…" another word, then "x" when the flag was set and "ok" or "error: …".
std::string walked(const V& words, w::MissingWords missing) {
  std::string log;
  bool flag = false;
  const auto take = [&log](std::string_view name) {
    return [&log, name](std::string_view v) -> w::WordResult<void> {
      log += std::string(name) + "=" + std::string(v) + " ";
      return {};
    };
  };
  const w::Flag flags[] = {{"--x", &flag}};
  const w::ValueOption values[] = {
      {.option = "--v", .take = take("v")},
      {.option = "--vv", .take = take("vv")},
      {.option = "--p", .named = "--pp", .take = take("p")},
      {.option = "--file", .take = take("file"), .missing = "missing path after --file"},
      {.option = "--t",
       .take = take("t"),
       .at_end = [&log]() -> w::WordResult<void> {
         log += "t! ";
         return {};
       }},
      {.option = "--s", .take = take("s"), .separate = false},
  };
  const auto other = [&](std::string_view word) -> w::WordResult<void> {
    if (word == "stop") return std::unexpected(std::string("refused stop"));
    log += "o:" + std::string(word) + " ";
    return {};
  };
  auto r = w::walk_options(words, flags, values, other, missing);
  if (flag) log += "x ";
  return log + (r ? std::string("ok") : "error: " + r.error());
}

TEST(OptionWalk, RulesNamedOnceHoldForEveryOption) {
  struct Case {
    const char* why;
    V words;
    w::MissingWords missing;
    std::string walk;
  };
  const auto after = &w::missing_value_after;
  const Case cases[] = {
      {"nothing to walk", {}, after, "ok"},
      {"a value is the next word, whatever it looks like", {"--v", "--x"}, after, "v=--x ok"},
      {"or the rest of the word after '='", {"--v=a=b"}, after, "v=a=b ok"},
      {"an empty inline value is a value", {"--v="}, after, "v= ok"},
      {"an option's name is not a prefix of a longer one", {"--vv=1", "--v", "2"}, after, "vv=1 v=2 ok"},
      {"a flag is its bare word", {"--x", "a"}, after, "o:a x ok"},
      {"a flag with '=' is another word", {"--x=1"}, after, "o:--x=1 ok"},
      {"options match byte for byte", {"--V", "1"}, after, "o:--V o:1 ok"},
      {"a repeated option is taken again", {"--v", "1", "--v=2"}, after, "v=1 v=2 ok"},
      {"a missing value in the walk's words", {"a", "--v"}, after, "o:a error: missing value after --v"},
      {"another reader's wording", {"--v"}, &w::missing_value_for, "error: missing value for --v"},
      {"a third wording", {"--v"}, &w::requires_a_value, "error: --v requires a value"},
      {"the option a missing value names", {"--p"}, after, "error: missing value after --pp"},
      {"an option's own words for its missing value",
       {"--file"},
       &w::requires_a_value,
       "error: missing path after --file"},
      {"an option that says what it does as the last word", {"--t", "1", "--t"}, after, "t=1 t! ok"},
      {"which only the last word does", {"--t", "--x"}, after, "t=--x ok"},
      {"an option with its value in the same word only", {"--s", "1", "--s=2"}, after, "o:--s o:1 s=2 ok"},
      {"the first refusal ends the walk", {"a", "stop", "--v"}, after, "o:a error: refused stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(walked(c.words, c.missing), c.walk);
  }
}

}  // namespace options_test
