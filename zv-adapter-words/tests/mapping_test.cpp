// The mapping words as the session and the daemon read them, with the exact texts of each
// front end where they differ.
#include <zv/adapter_words/mapping.hpp>

#include <bit>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/core/async.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/testkit/text_cases.hpp>

namespace words_mapping_test {

namespace mw = zv::adapter_words;
namespace pj = zv::protocol::jc2;
using mw::Dialect;
using nlohmann::json;
using V = std::vector<std::string>;

// Who reads a row: both front ends alike, or one of them.
enum class Who { both, session, daemon };
// Turns one row into the dialects to try, so a text shared by both front ends is written once and
// still checked twice.
std::vector<Dialect> dialects(Who who) {
  if (who == Who::both) return {Dialect::session, Dialect::daemon};
  return {who == Who::session ? Dialect::session : Dialect::daemon};
}
const char* name(Dialect d) { return d == Dialect::session ? "session" : "daemon"; }

// A fixed "<ok>" stands in for an accepted result, so an unexpected acceptance shows up as a plain
// text mismatch and error() is not called on a value.
template <class T>
std::string error_of(const mw::WordResult<T>& r) {
  return r ? std::string("<ok>") : r.error();
}

// A row that is refused, with the text its front end shows.
struct Refused {
  const char* why;
  // A single front end is named where the texts differ, or where the other one accepts the same
  // words.
  Who who;
  V words;
  std::string error;
};
// The reader is any callable taking the words and a dialect, which is why the readers below are
// wrapped in lambdas of that shape.
template <class Read>
void check_refusals(Read read, std::initializer_list<Refused> rows) {
  for (const auto& row : rows)
    for (const auto d : dialects(row.who)) {
      // Names the dialect as well, since a row for both runs twice under the same description.
      SCOPED_TRACE(std::string(row.why) + " (" + name(d) + ")");
      EXPECT_EQ(error_of(read(row.words, d)), row.error);
    }
}
// A row that reads as `expected`.
template <class Record>
struct Read {
  const char* why;
  Who who;
  V words;
  Record expected;
};
// The record type must be named by the caller, because it cannot be deduced from nested braces;
// the reader's type is deduced.
template <class Record, class Reader>
void check_reads(Reader read, std::initializer_list<Read<Record>> rows) {
  for (const auto& row : rows)
    for (const auto d : dialects(row.who)) {
      SCOPED_TRACE(std::string(row.why) + " (" + name(d) + ")");
      auto r = read(row.words, d);
      // Fatal within this helper only: the remaining rows of this call are skipped, but the
      // calling test goes on with its next check.
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(*r == row.expected);
    }
}

const auto read_set = [](const V& w, Dialect d) { return mw::read_mapping_set(w, d); };
const auto read_bind = [](const V& w, Dialect d) { return mw::read_mapping_bind(w, d); };
const auto read_vector = [](const V& w, Dialect d) { return mw::read_mapping_vector(w, d); };
const auto read_button = [](const V& w, Dialect d) { return mw::read_button(w, d); };
const auto read_preset = [](const V& w, Dialect d) { return mw::read_mapping_preset(w, d); };
const auto read_reset = [](const V& w, Dialect d) { return mw::read_mapping_reset(w, d); };
// The on/off argument is fixed at false, so these rows deal with the words alone; both directions
// are tried further down on records built by hand.
const auto read_switch = [](const V& w, Dialect d) { return mw::read_source_switch(false, w, d); };
const auto read_priority = [](const V& w, Dialect d) { return mw::read_imu_priority(w, d); };
// The mode is a template argument so that the lambda keeps the two-parameter shape that the checks
// call.
template <mw::FileMode Mode>
const auto read_file = [](const V& w, Dialect d) { return mw::read_file_options(w, Mode, d); };

// Reading and applying are separate stages. Numbers are parsed while reading, so a bad one is
// refused there with its option's name; switch words, priorities and button masks stay text as
// typed until they are applied to a table.
TEST(MappingWords, SetOptionsAreReadAsTypedAndTheirNumbersAtOnce) {
  // In the first row `--left-stick` takes "--right-stick" as its value, which leaves "on" as a
  // bare word, and that is what gets refused. The alias rows show that a refusal names the option
  // meant and not the spelling typed.
  check_refusals(read_set,
                 {
                     {"a value option takes the next word, whatever it is", Who::both,
                      {"--left-stick", "--right-stick", "on"}, "unknown jc2 mapping set option: on"},
                     {"an empty number", Who::both, {"--stick-deadzone="},
                      "invalid stick-deadzone '': cannot parse integer from empty string"},
                     {"a negative number", Who::both, {"--stick-deadzone", "-5"},
                      "invalid stick-deadzone '-5': invalid digit found in string"},
                     {"a number past 255", Who::both, {"--stick-deadzone", "300"},
                      "invalid stick-deadzone '300': number too large to fit in target type"},
                     {"the alias is named as its option", Who::both, {"--imu-punch-sensitivity"},
                      "missing value after --stab-sensitivity"},
                     {"the alias's number is named as its option's", Who::both, {"--imu-punch-sensitivity=x"},
                      "invalid stab-sensitivity 'x': invalid digit found in string"},
                     {"a word option without its value", Who::both, {"--left-stick"},
                      "missing value after --left-stick"},
                     {"a flag with a value", Who::both, {"--dry-run=yes"},
                      "unknown jc2 mapping set option: --dry-run=yes"},
                     {"a bare word", Who::both, {"on"}, "unknown jc2 mapping set option: on"},
                 });
  // The expected record of two rows below: one gives the options once, the other repeats some of
  // them with earlier values that must be overwritten, such as a deadzone of 1 before the 7.
  mw::MappingSet all;
  all.stick_deadzone = 7;
  all.left_imu = "ON";
  all.imu_priority = "FIRST_ACTIVE";
  // Kept as text with its prefix; it becomes the number 31 when applied.
  all.left_buttons = "0x1F";
  all.stab_sensitivity = 10;
  all.dry_run = true;
  all.json = true;
  mw::MappingSet alias;
  alias.stab_sensitivity = 4;
  // The flag's spelling is consumed as the stick's value, so the readback flag itself stays off.
  alias.left_stick = "--readback";
  check_reads<mw::MappingSet>(
      read_set, {
                    {"every kind of option", Who::both,
                     {"--stick-deadzone", "+7", "--left-imu", "ON", "--imu-priority=FIRST_ACTIVE", "--left-buttons",
                      "0x1F", "--stab-sensitivity", "10", "--dry-run", "--json"},
                     all},
                    {"the last of a repeated option counts", Who::both,
                     {"--stick-deadzone", "1", "--stick-deadzone=7", "--left-imu=ON", "--imu-priority", "left",
                      "--imu-priority=FIRST_ACTIVE", "--left-buttons", "0x1F", "--stab-sensitivity=10", "--json",
                      "--dry-run"},
                     all},
                    {"the alias, and a flag taken as a value", Who::both,
                     {"--imu-punch-sensitivity", "4", "--left-stick", "--readback"}, alias},
                    {"no option at all", Who::both, {}, mw::MappingSet{}},
                });
  // The words are read when applied: the session's and the daemon's switch words take yes too.
  auto table = pj::Jc2MappingV7Config::default_template();
  // The vocabulary for switch words is passed in, so the codec does not decide on its own which
  // words mean on and off.
  ASSERT_TRUE(pj::apply_mapping_settings(table, all, pj::yes_no_setting_words));
  EXPECT_EQ(table.stick_deadzone_pct, 7);
  // "ON" was typed in capitals, so the words are matched without regard to case at this stage.
  EXPECT_EQ(table.left_imu_enabled, 1);
  // FIRST_ACTIVE is stored as 2; the form with a hyphen, tried in the switch test, gives the same
  // value.
  EXPECT_EQ(table.imu_priority, 2);
  EXPECT_EQ(table.left_button_enable_mask, 31u);
  // The sensitivity is stored one higher than typed: 10 becomes 11. Code that reads this byte
  // directly has to allow for that.
  EXPECT_EQ(table.reserved[0], 11);
}

// Reading checks the shape of the words and the numbers' types; what the values mean together is
// left to entry() and entries(), which pass the codec's refusals on as text.
TEST(MappingWords, BindAndVectorOptions) {
  // The daemon's whole text; the session's is this one with the common flags added, as the first
  // row spells out.
  const std::string bind_usage =
      "usage: jc2 mapping bind --target <kbm|nspro|xbox360> --source <source> --to <target> [--sensitivity "
      "<n>|--scale <n>] [--deadzone <n>] [--value <n>] [--threshold <n>]";
  const std::string vector_usage =
      "usage: jc2 mapping vector --source <left.stick.up|right.stick.left|left.dpad.up|right.a> [--x <n>|--left "
      "<n>|--right <n>] [--y <n>|--up <n>|--down <n>] [--deadzone <n>] [--append] [--readback] [--dry-run]";
  // `--to=` counts as no target and gives the usage. `--source` takes "--to" as its value, so
  // "key:a" is left over and refused. The scale is a signed 16-bit number, -32768 to 32767, and
  // 40000 and -40000 fall outside on either side; its refusal does not quote the value, while the
  // threshold's does.
  check_refusals(read_bind,
                 {
                     {"no --to", Who::session, {"--target", "kbm", "--source", "right.a"},
                      bind_usage + " [--append] [--readback] [--dry-run]"},
                     {"no --to", Who::daemon, {"--target", "kbm", "--source", "right.a"}, bind_usage},
                     {"an empty --to", Who::daemon, {"--target", "kbm", "--source", "right.a", "--to="}, bind_usage},
                     {"--to taken as the source", Who::both, {"--source", "--to", "key:a"},
                      "unknown jc2 mapping bind option: key:a"},
                     {"the wheel delta is named as --value", Who::both, {"--wheel-delta"},
                      "missing value after --value"},
                     {"a scale past i16", Who::both, {"--scale", "40000"},
                      "invalid scale: number too large to fit in target type"},
                     {"a scale below i16", Who::both, {"--scale", "-40000"},
                      "invalid scale: number too small to fit in target type"},
                     {"a threshold past u8", Who::both, {"--threshold", "256"},
                      "invalid threshold '256': number too large to fit in target type"},
                     {"a flag with a value", Who::both, {"--invert=true"},
                      "unknown jc2 mapping bind option: --invert=true"},
                 });
  mw::MappingBind bind{.target = "kbm", .source = "right.a", .to = "key:a", .json = true};
  // The number typed with `--wheel-delta`: the alias fills the same field as `--value`, and a
  // minus is allowed here.
  bind.values.value = -3;
  // Typed as "+50", so a signed number may also carry a plus.
  bind.values.scale = 50;
  mw::MappingBind wheel{.target = "kbm", .source = "right.a", .to = "mouse:wheel_up"};
  wheel.values.value = -120;
  check_reads<mw::MappingBind>(
      read_bind, {{"the alias and the equals forms", Who::both,
                   {"--target", "kbm", "--source", "right.a", "--to", "key:a", "--wheel-delta=-3", "--scale=+50", "--json"},
                   bind},
                  {"a wheel delta", Who::both,
                   {"--target", "kbm", "--source", "right.a", "--to", "mouse:wheel_up", "--wheel-delta", "-120"},
                   wheel}});

  // A number is parsed as soon as it is met, so "--x a" gets its own refusal although the source
  // is missing too. The usage appears once the words have been read through without a fault and a
  // source or a component is still lacking.
  check_refusals(read_vector,
                 {
                     {"no component", Who::both, {"--source", "left.stick.up"}, vector_usage},
                     {"no source", Who::both, {"--x", "5"}, vector_usage},
                     {"a component that is no number", Who::session, {"--x", "a"},
                      "invalid x component: invalid digit found in string"},
                     {"a component that is no number", Who::daemon, {"--x", "a"},
                      "invalid x 'a': invalid digit found in string"},
                     {"a component past i16", Who::daemon, {"--up", "40000"},
                      "invalid up '40000': number too large to fit in target type"},
                     {"a component without its value", Who::both, {"--down"}, "missing value after --down"},
                     {"a word it does not know", Who::both, {"--source", "right.a", "--x", "1", "--invert"},
                      "unknown jc2 mapping vector option: --invert"},
                 });
  // Questionable combinations are accepted on purpose at this stage and must reach the record
  // unchanged: x as a present 0 rather than absent, the empty target rather than the default, and
  // both sides of one axis.
  check_reads<mw::MappingVector>(
      read_vector,
      {{"a zero is judged by the codec, an empty target by the codec too", Who::both,
        {"--source", "left.stick.up", "--x", "0", "--target="},
        mw::MappingVector{.target = "", .source = "left.stick.up", .x = 0}},
       {"components that conflict are the codec's to refuse", Who::both,
        {"--source", "left.stick.up", "--left", "5", "--right", "5"},
        mw::MappingVector{.source = "left.stick.up", .left = 5, .right = 5}},
       {"the target is kbm unless named", Who::both, {"--source", "x", "--y", "1", "--json"},
        mw::MappingVector{.target = "kbm", .source = "x", .y = 1, .json = true}}});
  // The codec's refusals reach the front ends worded, with the options named as typed.
  EXPECT_EQ(error_of(mw::MappingVector{.source = "left.stick.up", .left = 5, .right = 5}.entries()),
            "invalid mapping vector: use only one of --left or --right");
  // The words are well formed, and the refusal comes from the device: a mouse vector needs the kbm
  // table.
  EXPECT_EQ(error_of(mw::MappingVector{.target = "nspro", .source = "left.stick.up", .x = 5}.entries()),
            "invalid mapping vector: mouse vector mappings require --target kbm");
  // The prefix tells which command failed, and the sentence after it is the one that the table of
  // bind refusals below lists for a value without a wheel.
  EXPECT_EQ(
      error_of(mw::MappingBind{.target = "kbm", .source = "right.a", .to = "key:a", .values = {.value = 3}}.entry()),
      "invalid mapping bind: --value is only valid with mouse:wheel targets");
  EXPECT_EQ(error_of(mw::MappingBind{.target = "kbm", .source = "both.a", .to = "key:a"}.entry()),
            "invalid mapping bind: button sources cannot use side 'both'");
}

// The codec reports a kind and knows nothing of option spelling; the text with the dashes is added
// here. A new kind needs both a sentence and a row in this table.
TEST(MappingWords, BindRefusalsNameTheOptionsAsTyped) {
  using E = pj::BindError;
  using K = E::Kind;
  using S = E::Side;
  // Two kinds need more than the kind itself: `refused` brings its own sentence, and
  // `vector_side_not_positive` needs the side, which is why that one kind takes four rows.
  const std::vector<zv::testkit::TextCase<E>> cases = {
      {"the grammar's own sentence as it is",
       {.kind = K::refused, .text = "mouse vector component magnitude is too large"},
       "mouse vector component magnitude is too large"},
      {"a wheel delta elsewhere", {.kind = K::value_needs_wheel}, "--value is only valid with mouse:wheel targets"},
      {"a wheel threshold elsewhere", {.kind = K::threshold_needs_wheel_stick},
       "--threshold is only valid with mouse:wheel stick-direction sources"},
      {"a wheel threshold for a button", {.kind = K::threshold_for_wheel_button},
       "--threshold is only valid for mouse:wheel stick-direction sources"},
      {"a sensitivity elsewhere", {.kind = K::sensitivity_needs_linear},
       "--sensitivity is only valid with mouse:x/y stick-direction targets"},
      {"a deadzone elsewhere", {.kind = K::deadzone_needs_linear},
       "--deadzone is only valid with mouse:x/y stick-direction targets"},
      {"two names of the linear sensitivity", {.kind = K::linear_sensitivity_and_scale},
       "linear stick-direction mouse mappings accept --sensitivity or --scale, not both"},
      {"two names of the linear deadzone", {.kind = K::linear_deadzone_and_param},
       "linear stick-direction mouse mappings accept --deadzone or --param, not both"},
      {"an inverted linear mapping", {.kind = K::linear_invert},
       "linear stick-direction mouse mappings compute direction automatically and do not support --invert"},
      {"an inverted alias", {.kind = K::alias_invert}, "directional mouse aliases do not support --invert"},
      {"an inverted wheel", {.kind = K::wheel_invert}, "mouse:wheel does not support --invert; use signed --value"},
      {"two names of the wheel delta", {.kind = K::wheel_value_and_scale},
       "mouse:wheel accepts --value or --scale, not both"},
      {"a wheel without delta", {.kind = K::wheel_without_value}, "mouse:wheel requires --value -127..127"},
      {"a param on a wheel button", {.kind = K::wheel_button_param},
       "mouse:wheel button sources must leave --param unset or 0"},
      {"a wheel stick without threshold", {.kind = K::wheel_stick_without_threshold},
       "mouse:wheel stick-direction sources require --threshold 5..90"},
      {"two names of the IMU stick deadzone", {.kind = K::imu_stick_deadzone_and_param},
       "Xbox IMU stick mappings accept --deadzone or --param, not both"},
      {"x with a side", {.kind = K::vector_x_and_sides}, "use --x or --left/--right, not both"},
      {"y with a side", {.kind = K::vector_y_and_sides}, "use --y or --up/--down, not both"},
      {"both sides of x", {.kind = K::vector_left_and_right}, "use only one of --left or --right"},
      {"both sides of y", {.kind = K::vector_up_and_down}, "use only one of --up or --down"},
      {"the side is named: left", {.kind = K::vector_side_not_positive, .side = S::left},
       "--left magnitude must be greater than 0"},
      {"the side is named: right", {.kind = K::vector_side_not_positive, .side = S::right},
       "--right magnitude must be greater than 0"},
      {"the side is named: up", {.kind = K::vector_side_not_positive, .side = S::up},
       "--up magnitude must be greater than 0"},
      {"the side is named: down", {.kind = K::vector_side_not_positive, .side = S::down},
       "--down magnitude must be greater than 0"},
      {"a vector for another device", {.kind = K::vector_needs_kbm}, "mouse vector mappings require --target kbm"},
      {"a vector of nothing", {.kind = K::vector_without_component},
       "mouse vector requires at least one non-zero --x or --y"},
      {"the deadzone option's range", {.kind = K::deadzone_out_of_range}, "--deadzone must be in the range 5..90"},
  };
  // Compares the sentences row by row; the coverage of the kinds is a separate check on the same
  // rows.
  zv::testkit::expect_texts<E>(&mw::bind_text, cases);
  zv::testkit::expect_every_kind(cases, K::deadzone_out_of_range);
}

TEST(MappingWords, ButtonShortcut) {
  // No words and a source alone get different usages, and these differ again between the front
  // ends. "right.a --target" is refused for the missing value and not for the missing target,
  // since the fault met while reading comes first.
  check_refusals(read_button,
                 {
                     {"no words", Who::session, {},
                      "usage: jc2 button <source> <target> [--target kbm|nspro|xbox360] [--append] [--readback] "
                      "[--dry-run] [--param <n>]"},
                     {"no words", Who::daemon, {}, "usage: jc2 button <source> <target> [--target kbm|nspro|xbox360]"},
                     {"a source alone", Who::session, {"right.a"}, "usage: jc2 button <source> <target> [options]"},
                     {"a source alone", Who::daemon, {"right.a"}, "usage: jc2 button <source> <target>"},
                     {"two targets", Who::both, {"right.a", "key:a", "key:b"},
                      "unexpected jc2 button argument: key:b"},
                     {"no --json here", Who::both, {"right.a", "key:a", "--json"}, "unknown jc2 button option: --json"},
                     {"options are case-sensitive", Who::both, {"right.a", "key:a", "--TARGET"},
                      "unknown jc2 button option: --TARGET"},
                     {"an empty param", Who::both, {"right.a", "key:a", "--param="},
                      "invalid param '': cannot parse integer from empty string"},
                     {"a param past u8", Who::both, {"right.zr", "key:space", "--param", "300"},
                      "invalid param '300': number too large to fit in target type"},
                     {"--target without its value", Who::both, {"right.a", "--target"}, "missing value after --target"},
                 });
  // Two fields with similar names are filled here: `target` is the second bare word,
  // `target_device` the value of `--target`. The first word is not tested for being an option, so
  // "--odd" passes as the source; a lone dash counts as a bare word and not as an option.
  check_reads<mw::ButtonShortcut>(
      read_button,
      {{"every option", Who::both,
        {"right.a", "key:a", "--target=nspro", "--param", "3", "--append"},
        mw::ButtonShortcut{.source = "right.a", .target = "key:a", .target_device = "nspro", .param = 3, .append = true}},
       {"the first word is the source whatever it is, a dash a target", Who::both, {"--odd", "-"},
        mw::ButtonShortcut{.source = "--odd", .target = "-"}}});

  // The entry: for the `--target` device or the front end's, a trigger pressed all the way.
  const auto entry = [](std::string source, std::string target, std::optional<std::string> device,
                        std::string_view mode) {
    // The mode is the front end's own device and counts only when `target_device` is empty.
    return mw::ButtonShortcut{.source = std::move(source), .target = std::move(target), .target_device = device}.entry(
        mode);
  };
  auto space = entry("right.a", "key:space", std::nullopt, "kbm");
  ASSERT_TRUE(space) << space.error();
  // The expected entry comes from the codec's parser for the same words, so the shortcut is held
  // to give what the full form gives with a scale of 100.
  EXPECT_EQ(*space, *pj::parse_source_and_target("kbm", "right.a", "key:space", 100, 0, 0));
  auto trigger = entry("right.zr", "rt", std::nullopt, "xbox360");
  ASSERT_TRUE(trigger) << trigger.error();
  // No param was given, so the shortcut supplies 255 for the trigger, the top of its 8-bit range.
  EXPECT_EQ(trigger->param, 255);
  EXPECT_EQ(trigger->scale, 100);
  auto named = entry("right.a", "a", "nspro", "kbm");
  ASSERT_TRUE(named) << named.error();
  // The shortcut's bare "a" is compared with the spelled-out "button:a", and just by device: nspro
  // was named and must win over the mode kbm.
  EXPECT_EQ(named->target_device, pj::parse_source_and_target("nspro", "right.a", "button:a", 100, 0, 0)->target_device);
  // rfind from position 0 equal to 0 means that the text begins with the prefix. The three
  // prefixes name the stage that failed: the source, the target, or the two together for the
  // device; the codec's reason after them is not pinned.
  EXPECT_EQ(error_of(entry("right.q", "key:a", std::nullopt, "kbm")).rfind("invalid button source: ", 0), 0u);
  EXPECT_EQ(error_of(entry("right.a", "foo:a", std::nullopt, "kbm")).rfind("invalid button target: ", 0), 0u);
  EXPECT_EQ(error_of(entry("right.a", "key.a", std::nullopt, "nspro")).rfind("invalid button shortcut: ", 0), 0u)
      << "a keyboard key in the NS Pro's table";
}

// One reader serves several commands, and the mode decides which flags it takes; the dialect
// decides the wording of a refusal and, for `--merge`, whether there is one.
TEST(MappingWords, FilePresetAndResetWords) {
  // In this mode the flags of the other modes are as unknown as a second path. Unlike the macro
  // file words, the session is strict here too and passes over nothing.
  check_refusals(read_file<mw::FileMode::plain>,
                 {
                     {"no path", Who::both, {}, "missing --file <path>"},
                     {"no dry run outside import", Who::session, {"map.json", "--dry-run"},
                      "unknown mapping file option: --dry-run"},
                     {"no dry run outside import", Who::daemon, {"map.json", "--dry-run"},
                      "unknown file option: --dry-run"},
                     {"two paths", Who::session, {"a.json", "b.json"}, "unknown mapping file option: b.json"},
                     {"two paths", Who::daemon, {"a.json", "b.json"}, "unknown file option: b.json"},
                     {"device rules are the macro validate's", Who::daemon, {"a.json", "--for-device"},
                      "unknown file option: --for-device"},
                 });
  check_refusals(read_file<mw::FileMode::import>,
                 {
                     {"--file without its value", Who::both, {"--file"}, "missing value after --file"},
                     {"the daemon's import takes the macro import's --merge", Who::session, {"x.json", "--merge"},
                      "unknown mapping file option: --merge"},
                 });
  // An empty path is a path: `--file=` reads as "", whereas no words at all are refused. Whoever
  // opens the file has to deal with the empty one.
  check_reads<mw::FileOptions>(read_file<mw::FileMode::plain>,
                               {{"a later --file replaces the path", Who::both, {"a.json", "--file", "b.json"},
                                 {.path = "b.json"}},
                                {"an empty path", Who::both, {"--file="}, {.path = ""}},
                                {"a dash is a path, --json a flag", Who::both, {"-", "--json"}, {.path = "-", .json = true}}});
  // The daemon takes `--merge` without leaving a trace of it in the record, so the expected value
  // is the same as without the word.
  check_reads<mw::FileOptions>(
      read_file<mw::FileMode::import>,
      {{"import's flags", Who::both, {"map.json", "--dry-run", "--readback"},
        {.path = "map.json", .dry_run = true, .readback = true}},
       {"--merge changes nothing", Who::daemon, {"map.json", "--merge", "--dry-run"}, {.path = "map.json", .dry_run = true}}});
  check_reads<mw::FileOptions>(read_file<mw::FileMode::device_rules>,
                               {{"--for-device", Who::daemon, {"--for-device", "m.json"}, {.path = "m.json"}}});

  // Names are compared exactly, so "Default" is unknown. A single dash counts as a name and is
  // refused as a preset, while a word with two dashes is refused as an option.
  check_refusals(read_preset, {
                                  {"two names", Who::both, {"a", "b"}, "unknown preset option: b"},
                                  {"an option it does not know", Who::both, {"--force"}, "unknown preset option: --force"},
                                  {"a name but default", Who::both, {"factory"},
                                   "unknown mapping preset 'factory'; valid preset: default"},
                                  {"names are case-sensitive", Who::both, {"Default"},
                                   "unknown mapping preset 'Default'; valid preset: default"},
                                  {"a dash is a name", Who::both, {"-"}, "unknown mapping preset '-'; valid preset: default"},
                              });
  // Giving no name reads like giving "default": neither adds anything to the record beyond the
  // flags.
  check_reads<mw::MappingPreset>(read_preset,
                                 {{"no words", Who::both, {}, {}},
                                  {"the name and the flags", Who::both, {"default", "--dry-run", "--json"},
                                   {.dry_run = true, .json = true}}});

  // Only the session appears here because the daemon passes over unknown words in a reset, as the
  // reads below show.
  check_refusals(read_reset, {{"a word", Who::session, {"now"}, "unknown option: now"},
                              {"an option", Who::session, {"--verbose"}, "unknown option: --verbose"}});
  check_reads<mw::MappingReset>(read_reset,
                                {{"both flags", Who::session, {"--readback", "--json"}, {.readback = true, .json = true}},
                                 {"every word but --readback is ignored", Who::daemon, {"--file", "x", "--readback", "now"},
                                  {.readback = true}}});
  // The arrow dereferences the result, so both lines also rely on the words being accepted, the
  // daemon's unknown word included.
  EXPECT_EQ(mw::read_mapping_show(V{"--readback", "--json"}, Dialect::session)->json, true);
  EXPECT_EQ(mw::read_mapping_show(V{"ignored"}, Dialect::daemon)->json, false);
}

// The front ends refuse at different stages. The session checks the switch word while reading; the
// daemon takes what it is given and refuses when the switch is applied to a table. The second
// table therefore holds the daemon's refusals for words that the first lets through.
TEST(MappingWords, SwitchesAndPriority) {
  const std::string usage = "usage: jc2 enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu>";
  // `--readback` is not counted as a switch, so giving it alone is the same as giving nothing. The
  // daemon has no row for "Left-Stick" or a lone "button", since it accepts both at this point.
  check_refusals(read_switch,
                 {
                     {"no switch", Who::session, {}, usage + " [--readback]"},
                     {"no switch", Who::daemon, {}, usage},
                     {"readback alone", Who::session, {"--readback"}, usage + " [--readback]"},
                     {"readback alone", Who::daemon, {"--readback"}, usage},
                     {"a button without its source", Who::session, {"button"},
                      "usage: jc2 enable|disable button <source> [--readback]"},
                     {"switch words are case-sensitive", Who::session, {"Left-Stick"},
                      "unknown JC2 source switch 'Left-Stick'. Use button, left-stick, right-stick, left-imu, or "
                      "right-imu."},
                 });
  // The flag is taken out wherever it stands, and the first words left become the switch and its
  // source. "button" without a source gives the daemon an empty source, to be refused on applying.
  check_reads<mw::SourceSwitchWords>(
      read_switch,
      {{"readback anywhere", Who::both, {"--readback", "right-stick"}, {.what = "right-stick", .readback = true}},
       {"words after the source are ignored", Who::both, {"button", "right.a", "extra"},
        {.what = "button", .source = "right.a"}},
       {"the daemon judges the words on the table", Who::daemon, {"Left-IMU"}, {.what = "Left-IMU"}},
       {"the daemon judges a missing source on the table", Who::daemon, {"button"}, {.what = "button"}}});

  struct Applied {
    const char* why;
    Who who;
    mw::SourceSwitchWords words;
    std::string error;
  };
  // The daemon quotes an unknown switch as typed. A bad source is refused alike in both dialects,
  // with the codec's reason after a common prefix.
  const Applied applied[] = {
      {"an unknown switch", Who::daemon, {.what = "Left-IMU"}, "unknown source switch 'Left-IMU'"},
      {"no source", Who::daemon, {.what = "button"}, "missing button source"},
      {"a button of both sides", Who::session, {.what = "button", .source = "both.a"},
       "invalid button source: button sources cannot use side 'both'"},
      {"a stick is no button", Who::both, {.what = "button", .source = "left.stick.up"},
       "invalid button source: 'left.stick.up' is not a JoyCon2 button source"},
  };
  for (const auto& c : applied)
    for (const auto d : dialects(c.who)) {
      SCOPED_TRACE(std::string(c.why) + " (" + name(d) + ")");
      // A fresh table for each dialect, so that one attempt cannot influence the next.
      auto t = pj::Jc2MappingV7Config::default_template();
      EXPECT_EQ(error_of(mw::apply_source_switch(t, c.words, d)), c.error);
    }
  auto t = pj::Jc2MappingV7Config::default_template();
  // With the whole mask set, clearing a bit is visible; the IMU is set to 0 for the same reason
  // before it is switched on.
  t.right_button_enable_mask = 0xFFFFFFFF;
  t.left_imu_enabled = 0;
  // Spoils the checksum on purpose. If applying a switch did not compute it anew, the check after
  // the two switches would fail.
  t.crc16 ^= 1;
  ASSERT_TRUE(mw::apply_source_switch(t, {.on = false, .what = "button", .source = "right.a"}, Dialect::session));
  EXPECT_NE(t.right_button_enable_mask, 0xFFFFFFFFu) << "one bit cleared";
  // 32 set bits less one leave 31, so no neighbouring button was switched off along with it.
  EXPECT_EQ(std::popcount(t.right_button_enable_mask), 31);
  // Applied to the table that the first switch changed, with the other direction and the other
  // dialect.
  ASSERT_TRUE(mw::apply_source_switch(t, {.on = true, .what = "left-imu"}, Dialect::daemon));
  EXPECT_EQ(t.left_imu_enabled, 1);
  EXPECT_TRUE(t.crc_matches()) << "finalized";

  const std::string priority_usage = "usage: jc2 imu-priority <right|left|first-active|none>";
  // A readback flag alone leaves no word, so the daemon's row gets the same refusal as an empty
  // line would.
  check_refusals(read_priority, {{"no word", Who::session, {}, priority_usage + " [--readback]"},
                                 {"no word", Who::daemon, {"--readback"}, priority_usage}});
  // The word keeps its capitals, since it is judged on applying; words after it are ignored.
  check_reads<mw::ImuPriorityWords>(read_priority,
                                    {{"the first word that is not --readback", Who::both, {"--readback", "LEFT", "x"},
                                      {.word = "LEFT", .readback = true}}});
  // "Sideways" comes back as 'sideways': the word is lowered before it is compared, and the
  // refusal shows the lowered form.
  EXPECT_EQ(error_of(mw::apply_imu_priority(t, {.word = "Sideways"})),
            "invalid IMU priority 'sideways'. Use right, left, first-active, or none.");
  ASSERT_TRUE(mw::apply_imu_priority(t, {.word = "First-Active"}));
  // Case does not matter, and the hyphen here gives the same 2 as the underscore in the set
  // options.
  EXPECT_EQ(t.imu_priority, 2);
}

// The legacy path has no dialect: one reading serves for all callers here. A patch is built in two
// stages, the words first and then the files they name, and the last part checks how a finished
// patch reaches a record.
TEST(MappingWords, LegacyRecordPathAndPatch) {
  // An empty path is returned as it is and is not taken for a missing one.
  EXPECT_EQ(mw::read_mapping_file_path(V{"--file="}), "");
  EXPECT_EQ(mw::read_mapping_file_path(V{"--file", "x.json"}), "x.json");
  // The first bare word wins and the second is passed over, unlike in the mapping file options,
  // where a second path is refused.
  EXPECT_EQ(mw::read_mapping_file_path(V{"a.json", "b.json"}), "a.json");
  EXPECT_EQ(mw::read_mapping_file_path(V{"--file"}).error(), "missing path after --file");
  EXPECT_EQ(mw::read_mapping_file_path(V{}).error(), "missing mapping file path");

  // The files by path: what each holds, or why it could not be read.
  const std::map<std::string, mw::WordResult<json>> files = {
      {"p.json", json::parse(R"({"km_a_keycode": 9, "flag": true})")},
      {"a.json", json::parse("[1, 2]")},
      {"e.json", json::object()},
      {"none.json", std::unexpected(std::string("Failed to read 'none.json': No such file or directory"))},
  };
  // The path is taken by value so that the coroutine's frame owns it. The map is held by reference
  // and must outlive the reading, which it does because each patch is run to its end before the
  // test moves on.
  const mw::PatchFileReader read = [&files](std::string path) -> asio::awaitable<mw::WordResult<json>> {
    // at() throws for a path that is not in the map, so a row that names an unlisted file fails
    // instead of reading as empty.
    co_return files.at(path);
  };
  // Takes the words through both stages, with an io_context of its own per call so that no work is
  // carried from one row to the next.
  const auto patch = [&](const V& words) {
    asio::io_context io;
    return zv::core::run_to_end(io, mw::build_legacy_patch(mw::read_set_mapping(words), read));
  };
  struct Case {
    const char* why;
    V words;
    std::string error;
  };
  // The words act in typed order, and the first fault ends the build: with "--file none.json
  // --bogus" the file's failure is reported, with the two swapped the unknown word is and the file
  // is not asked for. An object without members counts as supplying nothing, the same as no words.
  const Case refused[] = {
      {"no words", {}, "no mapping patch fields supplied"},
      {"a file of no members", {"--file", "e.json"}, "no mapping patch fields supplied"},
      {"a field without =", {"--field", "km_a_keycode"}, "Invalid --field format: 'km_a_keycode'. Expected name=value."},
      {"a flag of other words", {"--json"}, "unknown set-mapping argument: --json"},
      {"no read-back option", {"--readback"}, "unknown set-mapping argument: --readback"},
      {"a file that holds no object", {"--file=a.json"}, "Mapping patch 'a.json' must be a JSON object"},
      {"--file without its path", {"a=1", "--file"}, "missing path after --file"},
      {"--field without its value", {"--field"}, "missing value after --field"},
      {"a file is read before a later fault", {"--file", "none.json", "--bogus"},
       "Failed to read 'none.json': No such file or directory"},
      {"a fault before a file stops the reading", {"--bogus", "--file", "none.json"},
       "unknown set-mapping argument: --bogus"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(error_of(patch(c.words)), c.error);
  }
  // A bare name=value is the short form of `--field`. This line compares the two results with each
  // other; the next one pins the values themselves.
  EXPECT_EQ(patch(V{"km_a_keycode=8"}), patch(V{"--field", "km_a_keycode=8"}));
  // Values become JSON numbers and not strings, and "+1" loses its sign.
  EXPECT_EQ(patch(V{"xbox_a=5", "--field", "version=+1"}), json::parse(R"({"xbox_a": 5, "version": 1})"));
  // `--field=a=2` is split twice: the first = ends the option, the next one ends the name. Later
  // words win, so a goes from 1 to 2, and km_a_keycode goes from 1 to the 9 in the file.
  auto later = patch(V{"--field", "a=1", "--field=a=2", "km_a_keycode=1", "--file=p.json"});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, json::parse(R"({"a": 2, "km_a_keycode": 9, "flag": true})")) << "a later file overrides a field";

  json base = json::parse(R"({"a":1,"b":{"c":2}})");
  // The member b is replaced as a whole, so c is gone afterwards and not joined with d.
  mw::merge_object_into(base, json::parse(R"({"b":{"d":3}})"));
  EXPECT_EQ(base, json::parse(R"({"a":1,"b":{"d":3}})")) << "one level deep";
  json list = json::parse("[1]");
  // A base that is not an object has no members to merge into and stays as it was.
  mw::merge_object_into(list, json::parse(R"({"a":1})"));
  EXPECT_EQ(list, json::parse("[1]"));

  const auto current = pj::Jc2MappingConfig::default_config();
  // The patch is laid over an existing record, so fields that it does not name can be left out.
  auto versioned = mw::patched_record(current, json::parse(R"({"version": 2})"));
  ASSERT_TRUE(versioned) << versioned.error();
  EXPECT_EQ(versioned->version, 2);
  EXPECT_EQ(mw::patched_record(current, json(5)), current) << "a value that is no object changes nothing";
  // A member of the wrong type makes the record unreadable, and that has to come back as a refusal
  // instead of a record with the field left at its old value.
  EXPECT_FALSE(mw::patched_record(current, json::parse(R"({"version": "abc"})")));
}

}  // namespace words_mapping_test
