// The macro words as the local session and the daemon read them: one table per word, each row
// tried in both dialects.
#include <zv/adapter_words/macro.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zv/testkit/text_cases.hpp>

namespace words_macro_test {

namespace w = zv::adapter_words;
namespace om = zv::protocol::ondrel_macro;
using V = std::vector<std::string>;
using w::Dialect;

// The record a reader gives, or its refusal as "error: {text}".
template <class T>
std::string shown(const w::WordResult<T>& r) {
  // The refusal's text is wrapped in the same form as a row's expected string, so one string holds
  // either outcome. On success the record is dropped: a row compared through here shows that the
  // words were accepted, not what was read from them.
  return r ? std::string("ok") : "error: " + r.error();
}

// A row is read twice, and both columns are compared in full, so a wording changed in one front
// end fails in its own column. The words start after `macro set`, with the macro's name expected
// among them.
struct SetRefusal {
  const char* why;
  V words;
  std::string session;
  std::string daemon;
};

// The faults come in an order that the rows rely on. Several rows name no trigger and still expect
// another text, such as {"m", "--dry-run=yes"}: a fault met while the words are being read is
// reported before the check for a missing trigger.
TEST(MacroWords, SetRefusalsInEachFrontEndsWords) {
  const std::string usage = "error: usage: macro set <name> --trigger <native> --tap <native>";
  const std::string no_trigger = "error: macro set requires --trigger <native>";
  // The limits are tried one past the edge: 65536 against 65535 for a time and 256 against 255 for
  // a deadzone. The session gives the number parser's sentence alone. The daemon says "must be an
  // integer" for a time whatever went wrong, even when the number is just too large, but quotes
  // the value and the parser's reason for a deadzone or threshold.
  const SetRefusal cases[] = {
      {"no words", {}, usage, usage},
      {"a trigger without a name", {"--trigger", "right.a"}, usage, usage},
      {"a name and a tap without a trigger", {"m", "--tap", "key:a"}, no_trigger, no_trigger},
      {"a last --trigger: the session forgets the one before, the daemon misses its value",
       {"m", "--trigger", "right.a", "--trigger"},
       no_trigger,
       "error: missing value after --trigger"},
      {"a last --trigger after a tap",
       {"m", "--tap", "a", "--trigger"},
       no_trigger,
       "error: missing value after --trigger"},
      {"a second bare word",
       {"m", "n"},
       "error: unexpected macro set argument: n",
       "error: unexpected macro set argument: n"},
      {"an option of the one-shot commands",
       {"m", "--json"},
       "error: unknown macro set option: --json",
       "error: unknown macro set option: --json"},
      {"a flag has no joined form",
       {"m", "--dry-run=yes"},
       "error: unknown macro set option: --dry-run=yes",
       "error: unknown macro set option: --dry-run=yes"},
      {"a time past 16 bits",
       {"m", "--tap-ms", "65536"},
       "error: number too large to fit in target type",
       "error: --tap-ms must be an integer"},
      {"a joined time past 16 bits",
       {"m", "--trigger", "key:a", "--tap", "a", "--tap-ms=70000"},
       "error: number too large to fit in target type",
       "error: --tap-ms must be an integer"},
      {"an empty joined time",
       {"m", "--gap-ms="},
       "error: cannot parse integer from empty string",
       "error: --gap-ms must be an integer"},
      {"a negative hold time",
       {"m", "--hold-ms", "-1"},
       "error: invalid digit found in string",
       "error: --hold-ms must be an integer"},
      {"a deadzone past 8 bits",
       {"m", "--deadzone", "256"},
       "error: number too large to fit in target type",
       "error: invalid deadzone '256': number too large to fit in target type"},
      {"a negative threshold",
       {"m", "--threshold", "-1"},
       "error: invalid digit found in string",
       "error: invalid threshold '-1': invalid digit found in string"},
      {"a last --tap",
       {"m", "--trigger", "right.a", "--tap"},
       "error: --tap requires a value",
       "error: missing value after --tap"},
      {"a last --target",
       {"m", "--trigger", "right.a", "--target"},
       "error: --target requires a value",
       "error: missing value after --target"},
  };
  for (const auto& c : cases) {
    // The trace stays in force until the end of the iteration, so a failure in either dialect
    // carries the row's description.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(shown(w::read_macro_set(c.words, Dialect::session)), c.session);
    EXPECT_EQ(shown(w::read_macro_set(c.words, Dialect::daemon)), c.daemon);
  }
}

TEST(MacroWords, SetFieldsAlikeInBothDialects) {
  // What no word names is left at the record's own initial values, so the first row holds that the
  // reader adds nothing of its own for options not given.
  om::MacroSetFields plain;
  plain.name = "m";
  plain.trigger = "right.a";
  // Starts from the plain record, so the assignments below are the complete list of what the
  // second row's words change.
  om::MacroSetFields every = plain;
  // A single dash does not make an option: this word follows a tap's value, stands bare and
  // becomes the name.
  every.name = "-name";
  every.trigger = "x";
  // One tap per `--tap`, in typed order: "a" from the two-word form, "b" from the joined one, and
  // "" from `--tap=`, which the reader keeps as an empty tap instead of refusing it.
  every.tap = {"a", "b", ""};
  // `--on` takes the following word as its value without looking at it, so `--dry-run` ends up as
  // text here and is not read as a flag.
  every.on = "--dry-run";
  // Typed as "+7": a leading plus is accepted, while the refusals above show that a minus is not.
  every.deadzone = 7;
  every.threshold = 9;
  // The largest time that fits 16 bits; one more is refused in the table of refusals.
  every.tap_ms = 65535;
  every.gap_ms = 0;
  every.hold_ms = 7;
  // The words give kbm first and nspro after it, and the later one stays.
  every.target = "nspro";
  every.passthrough = true;
  every.readback = true;
  struct Case {
    const char* why;
    V words;
    om::MacroSetFields expected;
  };
  const Case cases[] = {
      {"the defaults: no tap yet, kbm, press, 40/20/500", {"m", "--trigger", "right.a"}, plain},
      {"values in both forms, whatever the next word looks like, taps in order, a later option wins",
       {"--tap",      "a",         "-name", "--tap=b",       "--trigger=x",   "--on",     "--dry-run", "--deadzone",
        "+7",         "--tap-ms",  "65535", "--tap=",        "--passthrough", "--target", "kbm",       "--target=nspro",
        "--gap-ms=0", "--hold-ms", "+7",    "--threshold=9", "--readback"},
       every},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const auto d : {Dialect::session, Dialect::daemon}) {
      auto read = w::read_macro_set(c.words, d);
      // Ends the whole test if a row is refused, because the next line dereferences the result.
      // The streamed error is evaluated only when the assertion fails.
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, c.expected);
    }
  }
}

// Reading leaves the words unjudged; building is the second stage, where the trigger, the target
// and the deadzone must fit together. The dialect is passed again because the two front ends
// differ in the rule itself and not just in the text: the middle row is accepted by one and
// refused by the other.
TEST(MacroWords, TheBuildTakesADeadzoneByEachFrontEndsRule) {
  struct Case {
    const char* why;
    const char* trigger;
    const char* target;
    std::string session;
    std::string daemon;
  };
  const Case cases[] = {
      {"a Joy-Con 2 stick direction in both", "jc2.right.stick.up", "kbm", "ok", "ok"},
      {"a pad stick only for the daemon", "nspro.stick:left.up", "nspro",
       "error: --deadzone only applies to JoyCon2 stick-direction triggers", "ok"},
      {"a key in each front end's words", "key.a", "kbm",
       "error: --deadzone only applies to JoyCon2 stick-direction triggers",
       "error: --deadzone only applies to stick-direction triggers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    om::MacroSetFields f;
    f.name = "m";
    f.trigger = c.trigger;
    f.target = c.target;
    // The tap follows the row's target, since a tap from the wrong device's table could be refused
    // for a reason that has nothing to do with the deadzone.
    f.tap = {std::string(c.target) == "nspro" ? "nspro.button:a" : "key.a"};
    // Within the accepted range of 5..90, so the range rule cannot be what refuses a row.
    f.deadzone = 20;
    EXPECT_EQ(shown(w::build_macro_set(f, Dialect::session)), c.session);
    EXPECT_EQ(shown(w::build_macro_set(f, Dialect::daemon)), c.daemon);
  }
}

// The file and the flags as "path [dry-run] [readback] [merge]", or the refusal.
std::string file_of(const w::WordResult<w::MacroFile>& r) {
  // Returns before the record is touched, since a refused result has no path or flags to show.
  if (!r) return "error: " + r.error();
  std::string out = r->path;
  // The flags are appended in a fixed order and not as typed: "--readback x.json --merge" and
  // "--merge --readback x.json" would both show as "x.json readback merge".
  if (r->dry_run) out += " dry-run";
  if (r->readback) out += " readback";
  if (r->merge) out += " merge";
  return out;
}

TEST(MacroWords, SpecRefusalsNameTheOptionsAsTyped) {
  using E = om::MacroSpecError;
  using K = E::Kind;
  // A kind is enough to choose the sentence, except for `refused`, which carries its own text and
  // must come through unchanged.
  const std::vector<zv::testkit::TextCase<E>> cases = {
      {"the grammar's own sentence as it is", {.kind = K::refused, .text = "unknown macro activator 'twice'"},
       "unknown macro activator 'twice'"},
      {"no step", {.kind = K::without_tap}, "macro set requires at least one --tap <native>"},
      {"a deadzone off a Joy-Con 2 stick", {.kind = K::deadzone_needs_jc2_stick},
       "--deadzone only applies to JoyCon2 stick-direction triggers"},
      {"a deadzone off any stick", {.kind = K::deadzone_needs_stick},
       "--deadzone only applies to stick-direction triggers"},
      {"a threshold off LT/RT", {.kind = K::threshold_needs_xbox_trigger},
       "--threshold only applies to Xbox LT/RT trigger sources"},
      {"the deadzone's range", {.kind = K::deadzone_out_of_range}, "--deadzone must be in the range 5..90"},
  };
  zv::testkit::expect_texts<E>(&w::macro_spec_text, cases);
  zv::testkit::expect_every_kind(cases, K::deadzone_out_of_range);
}

TEST(MacroWords, FileWordsInEachFrontEndsRules) {
  using F = w::FileMode;
  struct Case {
    const char* why;
    F word;
    V words;
    std::string session;
    std::string daemon;
  };
  // A `--file` beats a bare path wherever it stands, as in "a.json --file b.json". Without it the
  // session keeps the first bare path and passes over the second, where the daemon refuses. A flag
  // that the mode does not take is also left out of the session's record: "--file x.json
  // --dry-run" in plain mode shows no dry-run.
  const Case cases[] = {
      {"a joined --file after a flag", F::import, {"--dry-run", "--file=a.json"}, "a.json dry-run", "a.json dry-run"},
      {"no path",
       F::import,
       {"--dry-run"},
       "error: usage: macro <import|export|diff|validate> --file <path>",
       "error: missing --file <path>"},
      {"no words",
       F::plain,
       {},
       "error: usage: macro <import|export|diff|validate> --file <path>",
       "error: missing --file <path>"},
      {"a path with a single dash is a path", F::device_rules, {"-f"}, "-f", "-f"},
      {"a last --file",
       F::plain,
       {"--file"},
       "error: --file requires a path",
       "error: missing value after --file"},
      {"--file comes before a bare path", F::plain, {"a.json", "--file", "b.json"}, "b.json", "b.json"},
      {"import's flags anywhere",
       F::import,
       {"--readback", "x.json", "--merge"},
       "x.json readback merge",
       "x.json readback merge"},
      {"--json is taken by both", F::plain, {"--json", "x.json"}, "x.json", "x.json"},
      {"a flag another word takes: passed over by the session, refused by the daemon",
       F::plain,
       {"x.json", "--merge"},
       "x.json",
       "error: unknown file option: --merge"},
      {"validate for the device", F::device_rules, {"x.json", "--for-device"}, "x.json", "x.json"},
      {"two paths", F::plain, {"x.json", "y.json"}, "x.json", "error: unknown file option: y.json"},
      {"import's flags mean nothing to export",
       F::plain,
       {"--file", "x.json", "--dry-run"},
       "x.json",
       "error: unknown file option: --dry-run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(file_of(w::read_macro_file(c.words, c.word, Dialect::session)), c.session);
    EXPECT_EQ(file_of(w::read_macro_file(c.words, c.word, Dialect::daemon)), c.daemon);
  }
}

TEST(MacroWords, ResetTakesReadbackAnywhereAndPassesOverTheRest) {
  EXPECT_EQ(w::read_macro_reset(V{}), w::MacroReset{});
  EXPECT_EQ(w::read_macro_reset(V{"--file", "x.json", "--readback"}), w::MacroReset{.readback = true});
  // A flag with a joined value is not the flag. Here it is passed over like other unknown words,
  // where `macro set` refuses the same form.
  EXPECT_EQ(w::read_macro_reset(V{"--readback=yes"}), w::MacroReset{});
}

}  // namespace words_macro_test
