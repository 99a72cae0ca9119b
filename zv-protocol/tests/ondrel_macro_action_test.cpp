#include "zv/protocol/ondrel_macro_action.hpp"

#include <gtest/gtest.h>

namespace zv::protocol::ondrel_macro {
namespace ondrel_macro_action_test {

using Target = OndrelMacroTarget;
using T = OndrelMacroTriggerType;

constexpr std::uint32_t code(NativeActionKind kind, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return static_cast<std::uint32_t>(kind) | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) |
         (std::uint32_t{b3} << 24);
}

TEST(MacroActionGrammar, ParsesEachTargetsActionsAndNamesTheFault) {
  using K = NativeActionKind;
  struct Case {
    const char* why;
    const char* text;
    Target target;
    std::uint32_t expected;
    std::string error;
  };
  const auto nspro_a = *parse_nspro_button("a");
  const auto xbox_a = *parse_xbox_button("a");
  const Case cases[] = {
      {"blanks and case are ignored", "  KEY.Space ", Target::kbm, code(K::KbmKey, 0x2C, 0, 0), ""},
      {"underscore spells a dash", "mod.Left_Ctrl", Target::kbm, code(K::KbmModifier, 0x01, 0, 0), ""},
      {"colon form of mouse", "mouse:x1", Target::kbm, code(K::KbmMouseButton, 0x08, 0, 0), ""},
      {"bare key name", "a", Target::kbm, code(K::KbmKey, 0x04, 0, 0), ""},
      {"digit zero after nine", "key.0", Target::kbm, code(K::KbmKey, 39, 0, 0), ""},
      {"function keys", "key.f12", Target::kbm, code(K::KbmKey, 69, 0, 0), ""},
      {"unknown key", "!", Target::kbm, 0, "unknown KBM key '!'"},
      {"pad action on the keyboard target", "xbox.button:a", Target::kbm, 0,
       "KBM macro target only accepts key.*, mouse.*, or mod.* actions"},
      {"keyboard action on the pad target", "key.a", Target::nspro, 0,
       "NSPro macro target expects actions like nspro.button:a or nspro.stick:left.up=100"},
      {"pad button packs mask then byte index", "nspro.button:a", Target::nspro,
       code(K::NsproButton, 0, nspro_a & 0xFF, nspro_a >> 8), ""},
      {"stick defaults to full travel", "nspro.stick:left.up", Target::nspro, code(K::NsproStick, 0, 0, 100), ""},
      {"percent above 100", "nspro.stick:left.up=101", Target::nspro, 0, "stick percent must be in the range 0..100"},
      {"value above a byte", "nspro.stick:left.up=256", Target::nspro, 0, "invalid numeric value '256'"},
      {"unknown pad action quotes the text", "nspro.dpad:up", Target::nspro, 0, "unknown NSPro macro action 'nspro.dpad:up'"},
      {"xbox button mask in bytes 2 and 3", "xbox.button:a", Target::xbox360,
       code(K::XboxButton, 0, xbox_a & 0xFF, xbox_a >> 8), ""},
      {"short side name", "xbox.stick:l.down=50", Target::xbox360, code(K::XboxStick, 0, 1, 50), ""},
      {"stick needs side and direction", "xbox.stick:left", Target::xbox360, 0,
       "invalid Xbox stick action 'left'; expected <left|right>.<up|down|left|right>"},
      {"direction in the side's place", "xbox.stick:up.left", Target::xbox360, 0, "unknown Xbox stick 'up'"},
      {"bad direction", "xbox.stick:right.in", Target::xbox360, 0, "unknown Xbox stick direction 'in'"},
      {"trigger defaults to full pull", "xbox.trigger:rt", Target::xbox360, code(K::XboxTrigger, 255, 1, 0), ""},
      {"long trigger name", "xbox.trigger:left_trigger=128", Target::xbox360, code(K::XboxTrigger, 128, 0, 0), ""},
      {"plus sign is allowed", "xbox.trigger:rt=+7", Target::xbox360, code(K::XboxTrigger, 7, 1, 0), ""},
      {"negative value", "xbox.trigger:rt=-1", Target::xbox360, 0, "invalid numeric value '-1'"},
      {"empty value", "xbox.trigger:rt=", Target::xbox360, 0, "invalid numeric value ''"},
      {"unknown trigger", "xbox.trigger:zr", Target::xbox360, 0, "unknown Xbox trigger 'zr'"},
      {"error quotes the text as passed", "Xbox.Dpad:up", Target::xbox360, 0, "unknown Xbox macro action 'Xbox.Dpad:up'"},
      {"keyboard action on the xbox target", "key.a", Target::xbox360, 0,
       "Xbox360 macro target expects actions like xbox.button:a, xbox.trigger:rt=255, or xbox.stick:left.up=100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_macro_action(c.text, c.target);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(MacroActionGrammar, CodesBecomeFramesAndTriggersOfTheirDevice) {
  auto rt = *parse_macro_action("xbox.trigger:rt=200", Target::xbox360);
  auto f = frame_from_action_code(rt);
  EXPECT_EQ(f.target_device, Target::xbox360);
  EXPECT_EQ(f.xbox_right_trigger, 200);
  EXPECT_EQ(f.xbox_left_trigger, 0);
  EXPECT_EQ(f.duration_ms, 40);
  auto t = trigger_from_native(rt);
  EXPECT_EQ(t.trigger_type, T::xbox_trigger);
  EXPECT_EQ(t.trigger_id, 1);
  EXPECT_EQ(t.hold_ms, 500);

  auto key = frame_from_action_code(*parse_macro_action("key.space", Target::kbm));
  EXPECT_EQ(key.target_device, Target::kbm);
  EXPECT_EQ(key.keys[0], 0x2C);

  {
    SCOPED_TRACE("a report byte index past the pad's three button bytes sets no button");
    auto far = frame_from_action_code(code(NativeActionKind::NsproButton, 0, 0x01, 3));
    EXPECT_EQ(far.target_device, Target::nspro);
    EXPECT_EQ(far.nspro_buttons, (std::array<std::uint8_t, 3>{}));
  }
  auto stick = trigger_from_native(*parse_macro_action("nspro.stick:right.left=30", Target::nspro));
  EXPECT_EQ(stick.trigger_type, T::nspro_stick_dir);
  EXPECT_EQ(stick.trigger_id, 0x0102);
  EXPECT_EQ(frame_from_action_code(*parse_macro_action("nspro.stick:right.left", Target::nspro)).flags, 8);
}

TEST(MacroIds, NamesHashAndNumbersStandForThemselves) {
  struct Case {
    const char* name;
    std::uint16_t hash;
  };
  for (const Case c : {Case{"", 33052}, Case{"a", 14757}, Case{"abc", 8358}, Case{"jump", 1042}, Case{"Jump", 56626},
                       Case{"5", 14713}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(macro_id_hash(c.name), c.hash);
  }
  EXPECT_EQ(macro_id_from_name("5"), 5);
  EXPECT_EQ(macro_id_from_name("0"), 0);
  EXPECT_EQ(macro_id_from_name("65535"), 65535);
  EXPECT_EQ(macro_id_from_name("+7"), 7);
  EXPECT_EQ(macro_id_from_name("65536"), macro_id_hash("65536"));
  EXPECT_EQ(macro_id_from_name("-7"), macro_id_hash("-7"));
  EXPECT_EQ(macro_id_from_name("jump"), 1042);
}

// One macro per id with `frames` frames whose duration tells them apart.
OndrelMacroV1Config config_of(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> macros) {
  auto c = OndrelMacroV1Config::new_empty();
  for (auto [id, frames] : macros) {
    OndrelMacroTriggerV1 t;
    t.macro_id = id;
    t.first_frame = static_cast<std::uint16_t>(c.frames.size());
    t.frame_count = frames;
    t.activator = OndrelMacroActivator::press;
    for (std::uint16_t i = 0; i < frames; ++i) {
      OndrelMacroFrameV1 f;
      f.duration_ms = static_cast<std::uint16_t>(id + i);
      c.frames.push_back(f);
    }
    c.triggers.push_back(t);
  }
  c.finalize();
  return c;
}

TEST(MacroMerge, KeepsUnreplacedMacrosFirstAndRepacksTheirFrames) {
  auto current = config_of({{1042, 2}, {7, 3}});
  current.generation = 9;
  current.capability_bits = 0x71;
  auto incoming = config_of({{1042, 1}});
  incoming.capability_bits = 0x21;
  auto merged = merge_macro_configs(current, incoming);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  ASSERT_EQ(merged->triggers.size(), 2u);
  EXPECT_EQ(merged->triggers[0].macro_id, 7);
  EXPECT_EQ(merged->triggers[0].first_frame, 0);
  EXPECT_EQ(merged->frames[0].duration_ms, 7);
  EXPECT_EQ(merged->triggers[1].macro_id, 1042);
  EXPECT_EQ(merged->triggers[1].first_frame, 3);
  EXPECT_EQ(merged->frames.size(), 4u);
  EXPECT_EQ(merged->generation, 10);
  EXPECT_EQ(merged->capability_bits, 0x71) << "the adapter's bits stand, not the incoming ones";
  auto expected = *merged;
  expected.finalize();
  EXPECT_EQ(merged->crc32, expected.crc32);
  EXPECT_TRUE(merged->validate().has_value());
}

TEST(MacroMerge, GenerationCorruptRangesAndLimits) {
  {
    SCOPED_TRACE("the generation saturates");
    auto current = config_of({{1, 1}});
    current.generation = 65535;
    auto merged = merge_macro_configs(current, OndrelMacroV1Config::new_empty());
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->generation, 65535);
    EXPECT_EQ(merged->triggers.size(), 1u);
  }
  {
    SCOPED_TRACE("a current macro with a frame range past its frames stops the merge");
    auto current = config_of({{1, 1}, {3, 1}});
    current.triggers[1].frame_count = 5;
    auto merged = merge_macro_configs(current, config_of({{2, 1}}));
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), "invalid macro trigger frame range for macro_id=3");
    SCOPED_TRACE("unless the incoming configuration replaces it");
    EXPECT_TRUE(merge_macro_configs(current, config_of({{3, 1}})).has_value());
  }
  {
    SCOPED_TRACE("an incoming macro without frames");
    auto incoming = config_of({{4, 1}});
    incoming.triggers[0].frame_count = 0;
    auto merged = merge_macro_configs(config_of({}), incoming);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), "invalid macro trigger frame range for macro_id=4");
  }
  {
    SCOPED_TRACE("24 and 1 macros are each valid but not together");
    auto current = config_of({});
    for (std::uint16_t id = 100; id < 124; ++id) {
      auto one = config_of({{id, 1}});
      current = *merge_macro_configs(current, one);
    }
    EXPECT_EQ(current.triggers.size(), 24u);
    EXPECT_FALSE(merge_macro_configs(current, config_of({{1, 1}})).has_value());
  }
}

TEST(MacroCapabilities, RefusesTheFirstMissingFeature) {
  auto with = [](Target trigger_target, Target frame_target, T type) {
    auto c = config_of({{1, 1}});
    c.triggers[0].target_device = trigger_target;
    c.triggers[0].trigger_type = type;
    c.frames[0].target_device = frame_target;
    return c;
  };
  const std::string nspro = "This Ondrel firmware does not support nspro macros. Upgrade to v0.12.2 or newer.";
  const std::string jc2 = "This Ondrel firmware does not support JoyCon2-triggered macros. Upgrade to v0.12.2 or newer.";
  const std::string xbox = "This Ondrel firmware does not support xbox360 macros. Upgrade to v0.12.2 or newer.";
  struct Case {
    const char* why;
    OndrelMacroV1Config config;
    std::uint16_t supported;
    std::string error;
  };
  const Case cases[] = {
      {"keyboard needs no bit", with(Target::kbm, Target::kbm, T::keyboard_key), 0, ""},
      {"an nspro frame alone needs the nspro bit", with(Target::kbm, Target::nspro, T::keyboard_key), 0x01, nspro},
      {"Joy-Con 2 is named before xbox", with(Target::xbox360, Target::xbox360, T::jc2_stick_dir), 0x21, jc2},
      {"xbox without its bit", with(Target::xbox360, Target::kbm, T::xbox_button), 0x31, xbox},
      {"everything supported", with(Target::nspro, Target::xbox360, T::jc2_button), 0x71, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = check_macro_capabilities(c.config, c.supported);
    if (c.error.empty()) EXPECT_TRUE(r.has_value()) << r.error();
    else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(MacroSet, DeadzoneGoesOnlyWithTheTriggersOfEachRule) {
  const MacroSpecError jc2_words{.kind = MacroSpecError::Kind::deadzone_needs_jc2_stick};
  const MacroSpecError any_words{.kind = MacroSpecError::Kind::deadzone_needs_stick};
  using D = DeadzoneTriggers;
  struct Case {
    const char* why;
    std::string trigger;
    std::string target;
    D rule;
    std::optional<MacroSpecError> error;  // none: built, with the deadzone in `reserved`
  };
  const Case cases[] = {
      {"a Joy-Con 2 stick direction takes it under both rules", "jc2.right.stick.up", "kbm", D::jc2_sticks,
       std::nullopt},
      {"the same for the daemon", "jc2.right.stick.up", "kbm", D::any_sticks, std::nullopt},
      {"a Joy-Con 2 button is refused in Joy-Con 2 words by both", "jc2.left.a", "kbm", D::any_sticks, jc2_words},
      {"a key: the macro commands name the Joy-Con 2 sticks", "key.a", "kbm", D::jc2_sticks, jc2_words},
      {"a key: the daemon names stick triggers in general", "key.a", "kbm", D::any_sticks, any_words},
      {"a pad button under the macro commands' rule", "xbox.button:a", "xbox360", D::jc2_sticks, jc2_words},
      {"a pad stick is no Joy-Con 2 stick for the macro commands", "nspro.stick:left.up", "nspro", D::jc2_sticks,
       jc2_words},
      {"a pad stick takes it from the daemon", "nspro.stick:left.up", "nspro", D::any_sticks, std::nullopt},
      {"a trigger that does not read is refused for the deadzone first", "key.nothing", "kbm", D::jc2_sticks,
       jc2_words},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MacroSpec spec;
    spec.name = "m";
    spec.trigger = c.trigger;
    spec.target = c.target;
    spec.tap = {c.target == "kbm" ? "key.space" : c.target == "nspro" ? "nspro.button:a" : "xbox.button:a"};
    spec.deadzone = 25;
    auto r = build_macro_config(spec, c.rule);
    if (!c.error) {
      ASSERT_TRUE(r.has_value()) << r.error().text;
      EXPECT_EQ(r->triggers.at(0).reserved, 25);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error) << r.error().text;
    }
  }
}

TEST(MacroSet, RefusesOptionsThatDoNotGoWithTheMacro) {
  using K = MacroSpecError::Kind;
  struct Case {
    const char* why;
    MacroSpec spec;
    MacroSpecError error;
  };
  auto spec = [](std::string trigger, std::vector<std::string> tap) {
    MacroSpec s;
    s.name = "m";
    s.trigger = std::move(trigger);
    s.tap = std::move(tap);
    return s;
  };
  auto with_threshold = [&](std::string trigger) {
    auto s = spec(std::move(trigger), {"key.space"});
    s.threshold = 30;
    return s;
  };
  auto with_activator = [&](std::string on) {
    auto s = spec("key.a", {"key.space"});
    s.on = std::move(on);
    return s;
  };
  const Case cases[] = {
      {"no step at all", spec("key.a", {}), {.kind = K::without_tap}},
      {"a threshold with a Joy-Con 2 trigger", with_threshold("jc2.right.a"),
       {.kind = K::threshold_needs_xbox_trigger}},
      {"a threshold with a key", with_threshold("key.a"), {.kind = K::threshold_needs_xbox_trigger}},
      {"a tap that does not read", spec("key.a", {"key.nothing"}),
       {.kind = K::refused, .text = "unknown KBM key 'nothing'"}},
      {"an activator it does not know", with_activator("Twice"),
       {.kind = K::refused, .text = "unknown macro activator 'twice'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = build_macro_config(c.spec, DeadzoneTriggers::jc2_sticks);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << r.error().text;
  }
}

}  // namespace ondrel_macro_action_test
}  // namespace zv::protocol::ondrel_macro
