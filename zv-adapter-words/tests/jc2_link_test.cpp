// The Joy-Con 2 link words as both front ends read them: every word, valid or refused, in the
// session's dialect and the daemon's.
#include <zv/adapter_words/jc2_link.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zv/core/hex.hpp>

namespace words_jc2_link_test {

namespace w = zv::adapter_words;
namespace pj = zv::protocol::jc2;
using w::Dialect;
using Sub = pj::Jc2SubCommand;

// What a record asks ("sub params", both in hex) and the side text it keeps for the printers,
// or the refusal's text.
template <class Record>
std::string shown(const w::WordResult<Record>& r) {
  if (!r) return r.error();
  const auto request = r->request();
  EXPECT_EQ(request.channel, zv::device_ondrel::client::Channel::jc2);
  std::string text =
      zv::core::hex::encode(std::vector<std::uint8_t>{request.code}) + " " + zv::core::hex::encode(request.params);
  if constexpr (requires { r->side_text; }) text += " [" + r->side_text + "]";
  return text;
}

// The reader a front end's row names for each command word.
std::string read(const std::string& word, const std::vector<std::string>& args, Dialect d) {
  const w::Words words(args);
  if (word == "left" || word == "right" || word == "both") return shown(w::read_link_switch(word, words, d));
  if (word == "activate") return shown(w::read_activate(words, d));
  if (word == "deactivate") return shown(w::read_bare<Sub::DEACTIVATE>(words, d));
  if (word == "stop-scan") return shown(w::read_bare<Sub::STOP_SCAN>(words, d));
  if (word == "resume-scan") return shown(w::read_bare<Sub::RESUME_SCAN>(words, d));
  if (word == "status" || word == "detail") return shown(w::read_query<pj::Jc2Status>(words, d));
  if (word == "family") return shown(w::read_query<pj::Jc2Families>(words, d));
  if (word == "disconnect") return shown(w::read_disconnect(words, d));
  if (word == "passthrough") return shown(w::read_passthrough(words, d));
  if (word == "imu") return shown(w::read_imu_output(words, d));
  if (word == "rumble") return shown(w::read_rumble(words, d));
  ADD_FAILURE() << "no reader for " << word;
  return {};
}

TEST(Jc2LinkWords, EveryWordInBothDialects) {
  struct Case {
    const char* why;
    std::string word;
    std::vector<std::string> args;
    std::string session;  // the request ("sub params [side text]") or the refusal
    std::string daemon;   // empty: as in the session
  };
  const std::string side_error = "unknown JC2 side:  (use left|right|both)";
  const Case cases[] = {
      // left|right|both on|off
      {"the session's both on names no side", "both", {"on"}, "01 ", "01 00"},
      {"both off deactivates", "both", {"OFF"}, "00 ", ""},
      {"left on activates side 1", "left", {"ON"}, "01 01", ""},
      {"right on activates side 2", "right", {"on", "extra"}, "01 02", ""},
      {"left off disconnects side 0", "left", {"off"}, "04 00", ""},
      {"right off disconnects side 1", "right", {"off"}, "04 01", ""},
      {"on and off only", "left", {"enable"}, "usage: jc2 left <on|off>", ""},
      {"the action is needed", "both", {}, "usage: jc2 both <on|off>", ""},
      // activate
      {"activate defaults to both", "activate", {}, "01 00 [both]", ""},
      {"the side text is kept as typed", "activate", {"Left"}, "01 01 [Left]", ""},
      {"--side without a value is both", "activate", {"--side"}, "01 00 [both]", ""},
      {"--side takes the next word", "activate", {"--side", "RIGHT"}, "01 02 [RIGHT]", ""},
      {"an empty --side= is both in the session only", "activate", {"--side="}, "01 00 []", side_error},
      {"--SIDE is no option but a side text",
       "activate",
       {"--SIDE", "right"},
       "unknown JC2 side: --side (use left|right|both)",
       ""},
      {"an unknown side is refused lowercased", "activate", {"Up"}, "unknown JC2 side: up (use left|right|both)", ""},
      // the words that are their sub-command
      {"deactivate", "deactivate", {"extra"}, "00 ", ""},
      {"stop-scan", "stop-scan", {}, "05 ", ""},
      {"resume-scan", "resume-scan", {}, "06 ", ""},
      {"status asks for the detail record", "status", {}, "03 ", ""},
      {"detail is the same request", "detail", {"extra"}, "03 ", ""},
      {"family", "family", {}, "13 ", ""},
      // disconnect
      {"disconnect needs a side", "disconnect", {}, "usage: jc2 disconnect [--side] <left|right>", side_error},
      {"--side names it", "disconnect", {"--side", "right"}, "04 01 [right]", ""},
      {"the session's side is exact",
       "disconnect",
       {"Left"},
       "usage: jc2 disconnect [--side] <left|right>",
       "04 00 [Left]"},
      {"the daemon disconnects both",
       "disconnect",
       {"--side=both"},
       "usage: jc2 disconnect [--side] <left|right>",
       "04 ff [both]"},
      {"an unknown side",
       "disconnect",
       {"up"},
       "usage: jc2 disconnect [--side] <left|right>",
       "unknown JC2 side: up (use left|right|both)"},
      {"--side without a value", "disconnect", {"--side"}, "usage: jc2 disconnect [--side] <left|right>", side_error},
      // passthrough
      {"passthrough defaults on", "passthrough", {}, "09 01", ""},
      {"further words are ignored", "passthrough", {"off", "extra"}, "09 00", ""},
      {"yes and no are switch words", "passthrough", {"no"}, "09 00", ""},
      {"the session matches the word as typed", "passthrough", {"ON"}, "usage: jc2 passthrough <on|off>", "09 01"},
      {"enable is no passthrough word",
       "passthrough",
       {"enable"},
       "usage: jc2 passthrough <on|off>",
       "invalid passthrough value: enable"},
      // imu
      {"imu on both", "imu", {"on"}, "0c 01ff", ""},
      {"imu words are lowercased", "imu", {"Disable", "--LEFT"}, "0c 0000", ""},
      {"the last side wins", "imu", {"on", "left", "right"}, "0c 0101", ""},
      {"an option side counts as last too", "imu", {"off", "right", "--left"}, "0c 0000", ""},
      {"--side= takes the rest", "imu", {"On", "--Side=RIGHT"}, "0c 0101", ""},
      {"the session takes a separate --side",
       "imu",
       {"on", "--side", "left"},
       "0c 0100",
       "unknown JC2 IMU argument: --side"},
      {"the session's --side without a value is both",
       "imu",
       {"off", "right", "--side"},
       "0c 00ff",
       "unknown JC2 IMU argument: --side"},
      {"--side alone", "imu", {"on", "--side"}, "0c 01ff", "unknown JC2 IMU argument: --side"},
      {"an unknown side value",
       "imu",
       {"on", "--side", "X"},
       "unknown JC2 IMU side: x (use left|right|both)",
       "unknown JC2 IMU argument: --side"},
      {"an unknown --side= value",
       "imu",
       {"on", "--side=X"},
       "unknown JC2 IMU side: x (use left|right|both)",
       "unknown JC2 side: x (use left|right|both)"},
      {"an empty --side= value", "imu", {"on", "--side="}, "unknown JC2 IMU side:  (use left|right|both)", side_error},
      {"an unknown word", "imu", {"on", "Up"}, "unknown JC2 IMU argument: up", ""},
      {"the action is needed", "imu", {}, "missing JC2 IMU action", "usage: jc2 imu <on|off>"},
      {"enabled is no action",
       "imu",
       {"Enabled"},
       "unknown JC2 IMU action: enabled (use on|off)",
       "invalid IMU value: enabled"},
      // rumble
      {"rumble defaults to short on both", "rumble", {}, "0a 03ff", ""},
      {"effect and side", "rumble", {"long", "--side", "left"}, "0a 0100", ""},
      {"any order", "rumble", {"--side=left", "long"}, "0a 0100", ""},
      {"words are lowercased", "rumble", {"STOP", "--side", "RIGHT"}, "0a 0001", ""},
      {"--effect takes the next word", "rumble", {"--effect", "LONG"}, "0a 01ff", ""},
      {"an empty --side= is both", "rumble", {"--side="}, "0a 03ff", ""},
      {"--effect needs a value",
       "rumble",
       {"--effect"},
       "unknown JC2 rumble effect:  (use short|long|stop)",
       "missing value after --effect"},
      {"--side without a value", "rumble", {"--side"}, "0a 03ff", "missing value after --side"},
      {"an empty --effect=", "rumble", {"--effect="}, "unknown JC2 rumble effect:  (use short|long|stop)", ""},
      {"an unknown effect", "rumble", {"--effect=zap"}, "unknown JC2 rumble effect: zap (use short|long|stop)", ""},
      {"an unknown side", "rumble", {"--side=up"}, "unknown JC2 side: up (use left|right|both)", ""},
      {"an unknown word", "rumble", {"Buzz"}, "unknown JC2 rumble argument: buzz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.word);
    EXPECT_EQ(read(c.word, c.args, Dialect::session), c.session) << "session";
    EXPECT_EQ(read(c.word, c.args, Dialect::daemon), c.daemon.empty() ? c.session : c.daemon) << "daemon";
  }
}

TEST(Jc2LinkWords, RecordsKeepWhatThePrintersShow) {
  const std::vector<std::string> imu{"off", "--right"};
  EXPECT_EQ(w::read_imu_output(imu, Dialect::session), (w::ImuOutput{.on = false, .side = w::side_right}));
  const std::vector<std::string> rumble{"long"};
  EXPECT_EQ(w::read_rumble(rumble, Dialect::daemon), (w::Rumble{.effect = 1, .side = w::side_both}));
  const std::vector<std::string> off{"off"};
  EXPECT_EQ(w::read_link_switch("right", off, Dialect::session),
            (w::LinkSwitch{.side = w::side_right, .on = false, .both_param = false}));
}

TEST(Jc2LinkValues, SidesEffectsAndSwitches) {
  EXPECT_EQ(w::side_name(w::side_left), "left");
  EXPECT_EQ(w::side_name(w::side_right), "right");
  EXPECT_EQ(w::side_name(7), "both") << "any other byte names both";
  // ACTIVATE numbers the sides its own way.
  EXPECT_EQ(w::activate_side_param(w::side_both), 0);
  EXPECT_EQ(w::activate_side_param(w::side_left), 1);
  EXPECT_EQ(w::activate_side_param(w::side_right), 2);
  EXPECT_EQ(w::rumble_effect_name(2), "unknown") << "2 is never sent";
  struct Case {
    const char* word;
    bool enable_words;
    std::optional<bool> on;
  };
  const Case cases[] = {{"1", false, true},    {"yes", false, true},   {"false", false, false},
                        {"enable", false, {}}, {"enable", true, true}, {"disable", true, false},
                        {"On", true, {}},      {"enabled", true, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(w::link_switch(c.word, c.enable_words), c.on);
  }
}

}  // namespace words_jc2_link_test
