#include "zv/protocol/ondrel_macro_trigger.hpp"

#include <gtest/gtest.h>

namespace zv::protocol::ondrel_macro {
namespace ondrel_macro_trigger_test {

using T = OndrelMacroTriggerType;
using K = MacroSpecError::Kind;
MacroSpecError refusal(std::string text) { return {.kind = K::refused, .text = std::move(text)}; }
MacroSpecError because(K kind) { return {.kind = kind}; }

TEST(MacroTriggerGrammar, Jc2Sources) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> deadzone;
    std::optional<ParsedTrigger> expected;
    std::optional<MacroSpecError> error;
  };
  const Case cases[] = {
      {"jc2.right.a", {}, ParsedTrigger{T::jc2_button, 0x0100, 0}, {}},
      {"JoyCon2.Left.DPad.Up", {}, ParsedTrigger{T::jc2_button, 0x0001, 0}, {}},
      {"jc2.left.button.zl", {}, ParsedTrigger{T::jc2_button, 0x0006, 0}, {}},
      {"jc2.left.stick.down", 10, ParsedTrigger{T::jc2_stick_dir, 0x0001, 10}, {}},
      {"jc2.left.stick.down", 5, ParsedTrigger{T::jc2_stick_dir, 0x0001, 5}, {}},
      {"jc2.left.stick.down", 90, ParsedTrigger{T::jc2_stick_dir, 0x0001, 90}, {}},
      {"jc2.left.stick.down", 4, {}, because(K::deadzone_out_of_range)},
      {"jc2.left.stick.down", 91, {}, because(K::deadzone_out_of_range)},
      {"jc2.left.home", {}, {}, refusal("button 'home' is not valid for this JoyCon2 side")},
      {"jc2.both.a", {}, {}, refusal("JoyCon2 macro triggers require side left or right")},
      {"jc2.left.stick.x", {}, {}, refusal("JoyCon2 macro triggers support stick directions, not axes")},
      {"jc2.left", {}, {},
       refusal("invalid JoyCon2 macro trigger 'jc2.left'; expected jc2.<side>.<button> or "
               "jc2.<side>.stick.<direction>")},
      {"JC2.Left.Stick.Up.Extra", {}, {},
       refusal("invalid JoyCon2 macro trigger 'JC2.Left.Stick.Up.Extra'; expected jc2.<side>.<button> or "
               "jc2.<side>.stick.<direction>")},
      {"jc2.l.a", {}, {}, refusal("unknown JoyCon2 side 'l'")},
      {"jc2.left.a", 10, {}, because(K::deadzone_needs_jc2_stick)},
      {"jc2.both.stick.q", 1, {}, refusal("JoyCon2 macro triggers require side left or right")},
      {"xbox.button:a", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_jc2_trigger_source(c.text, c.deadzone);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error) << r.error().text;
    }
  }
}

TEST(MacroTriggerGrammar, PadSources) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> deadzone;
    std::optional<std::uint8_t> threshold;
    std::optional<ParsedTrigger> expected;
    std::optional<MacroSpecError> error;
  };
  const Case cases[] = {
      {"xbox.button:a", {}, {}, ParsedTrigger{T::xbox_button, 0x2000, 0}, {}},
      {"xbox.button:dpad_up", {}, {}, ParsedTrigger{T::xbox_button, 0x0001, 0}, {}},
      {"nspro.button:-", {}, {}, ParsedTrigger{T::nspro_button, 0x101, 0}, {}},
      {"xbox.trigger:left_trigger", {}, 30, ParsedTrigger{T::xbox_trigger, 0, 30}, {}},
      {"xbox.trigger:middle", {}, {}, {}, refusal("unknown Xbox analog trigger 'middle'")},
      {"nspro.stick:right.left", 20, {}, ParsedTrigger{T::nspro_stick_dir, 0x0102, 20}, {}},
      {"nspro.stick:right.left", 20, 5, {}, because(K::threshold_needs_xbox_trigger)},
      {"nspro.stick:l.up", {}, {}, ParsedTrigger{T::nspro_stick_dir, 0x0000, 0}, {}},
      {"xbox.stick:left", {}, {}, {},
       refusal("invalid Xbox stick trigger 'left'; expected <left|right>.<up|down|left|right>")},
      {"xbox.stick:top.up", {}, {}, {}, refusal("unknown Xbox stick 'top'")},
      {"xbox.stick:left.north", {}, {}, {}, refusal("unknown stick direction 'north'")},
      {"nspro.button:a", 10, {}, {}, because(K::deadzone_needs_stick)},
      {"nspro.button:a", {}, {}, ParsedTrigger{T::nspro_button, 0x008, 0}, {}},
      {"xbox.button:zz", {}, {}, {}, refusal("unknown Xbox button 'zz'")},
      {"keyboard:a", {}, 30, std::nullopt, {}},
      {"xbox.stick:left.up", 91, {}, {}, because(K::deadzone_out_of_range)},
      {"xbox.trigger:rt", 20, 30, {}, because(K::deadzone_needs_stick)},
      {"xbox.button:a", {}, 30, {}, because(K::threshold_needs_xbox_trigger)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_pad_trigger_source(c.text, c.deadzone, c.threshold);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error) << r.error().text;
    }
  }
}

TEST(MacroTriggerGrammar, FormattersRoundTrip) {
  auto trig = [](T type, std::uint16_t id, std::uint16_t reserved = 0) {
    OndrelMacroTriggerV1 t;
    t.trigger_type = type;
    t.trigger_id = id;
    t.reserved = reserved;
    return t;
  };
  using Text = TriggerSourceText;
  using O = Text::Option;
  EXPECT_EQ(format_pad_trigger_source(trig(T::nspro_button, 0x101)), (Text{"nspro.button:minus"}));
  EXPECT_EQ(format_pad_trigger_source(trig(T::nspro_button, 0x108)), (Text{"nspro.button:l3"}));
  EXPECT_EQ(format_pad_trigger_source(trig(T::nspro_button, 0x202)), (Text{"nspro.button:dpad_up"}));
  EXPECT_EQ(format_pad_trigger_source(trig(T::xbox_trigger, 0, 30)), (Text{"xbox.trigger:lt", O::threshold, 30}));
  EXPECT_EQ(format_pad_trigger_source(trig(T::xbox_trigger, 0, 0)), (Text{"xbox.trigger:lt", O::threshold, 0}));
  EXPECT_FALSE(format_pad_trigger_source(trig(T::xbox_button, 0x0800)));
  EXPECT_FALSE(format_pad_trigger_source(trig(T::xbox_button, 0x3000)));
  EXPECT_EQ(format_pad_trigger_source(trig(T::xbox_stick_dir, 0x0103, 12)),
            (Text{"xbox.stick:right.right", O::deadzone, 12}));
  EXPECT_EQ(format_jc2_trigger_source(trig(T::jc2_button, 0x0100)), (Text{"jc2.right.a"}));
  EXPECT_EQ(format_jc2_trigger_source(trig(T::jc2_stick_dir, 0x0001, 10)),
            (Text{"jc2.left.stick.down", O::deadzone, 10}));
  EXPECT_FALSE(format_jc2_trigger_source(trig(T::jc2_button, 0x000B)));
  EXPECT_FALSE(format_jc2_trigger_source(trig(T::jc2_button, 0x0200)));
  EXPECT_FALSE(format_jc2_trigger_source(trig(T::xbox_button, 1)));

  // Every named id formats to a text that parses back to the same trigger.
  for (std::uint16_t side = 0; side < 2; ++side)
    for (std::uint16_t i = 0; i < 12; ++i) {
      auto t = trig(T::jc2_button, static_cast<std::uint16_t>(side * 256 + i));
      auto text = format_jc2_trigger_source(t);
      if (!text) continue;
      auto back = parse_jc2_trigger_source(text->source, std::nullopt);
      ASSERT_TRUE(back && *back) << text->source;
      EXPECT_EQ((*back)->trigger_id, t.trigger_id) << text->source;
    }
  for (std::uint16_t bit = 0; bit < 16; ++bit) {
    auto t = trig(T::xbox_button, static_cast<std::uint16_t>(1u << bit));
    auto text = format_pad_trigger_source(t);
    if (!text) continue;
    auto back = parse_pad_trigger_source(text->source, std::nullopt, std::nullopt);
    ASSERT_TRUE(back && *back) << text->source;
    EXPECT_EQ((*back)->trigger_id, t.trigger_id) << text->source;
  }
}

}  // namespace ondrel_macro_trigger_test
}  // namespace zv::protocol::ondrel_macro
