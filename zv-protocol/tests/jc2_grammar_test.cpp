#include "zv/protocol/jc2_grammar.hpp"

#include <gtest/gtest.h>

namespace zv::protocol::jc2 {
namespace jc2_grammar_test {

constexpr const char* shape =
    "source '{}' must look like right.a, left.stick.x, both.imu.gyro_z, right.imu.stab, or right.imu.swing.left";

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, value);
  return out;
}

TEST(MappingSourceGrammar, Table) {
  struct Case {
    const char* text;
    MappingSource expected;
    std::string error;
  };
  const Case cases[] = {
      {"RIGHT.A", {1, 1, 0, 0}, ""},
      {"Right.Button.A", {1, 1, 0, 0}, ""},
      {"r.a", {1, 1, 0, 0}, ""},
      {"right.", {}, "unknown button source 'right.'"},
      {"both.a", {}, "button sources cannot use side 'both'"},
      {"any.button.a", {}, "button sources cannot use side 'both'"},
      {"both.xyz", {}, "button sources cannot use side 'both'"},
      {"both.stab", {255, 5, 8, 0}, ""},
      {"left.punch_combo", {}, "punch_combo sources must use side 'both'"},
      {"dual.punch", {255, 5, 1, 0}, ""},
      {"Dual.IMU.Punch", {255, 5, 1, 0}, ""},
      {"dual.imu.punch.x", {}, "source 'dual.imu.punch.x' must use dual.punch or dual.imu.punch"},
      {"left.imu.swing.left", {0, 5, 2, 0}, ""},
      {"left.imu.swing-left", {0, 5, 2, 0}, ""},
      {"left.swing_left", {0, 5, 2, 0}, ""},
      {"left.imu.gyro.z", {}, "unknown IMU source axis or gesture 'gyro.z'"},
      {"left.imu.gyro_z", {0, 4, 0, 5}, ""},
      {"left.stick.up", {0, 2, 1, 0}, ""},
      {"left.stick.y", {0, 3, 0, 1}, ""},
      {"left.stick.up.x", {}, "source 'left.stick.up.x' must use side.stick.direction"},
      {"left.stick.z", {}, "unknown stick source axis 'z'"},
      {"right.dpad.up", {}, "unknown button source 'right.dpad.up'"},
      {"left.dpad.up", {0, 1, 1, 0}, ""},
      {"left.button.a.b", {}, "source 'left.button.a.b' must use side.button.name"},
      {"a.b.c.d.e", {}, fill(shape, "a.b.c.d.e")},
      {"right", {}, fill(shape, "right")},
      {"middle.a", {}, "unknown source side 'middle'"},
      {"left.foo.bar", {}, "unknown source group 'foo'"},
      {"right.sl", {1, 1, 11, 0}, ""},
      {"left.sl", {0, 1, 9, 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_mapping_source(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(MappingTargetGrammar, Table) {
  struct Case {
    const char* mode;
    const char* target;
    MappingTarget expected;
    std::string error;
  };
  const Case cases[] = {
      {"KBM", "key:F5", {1, 1, 62}, ""},
      {"kbm", "key:f01", {1, 1, 58}, ""},
      {"kbm", "key:f+1", {1, 1, 58}, ""},
      {"kbm", "key:f13", {}, "unknown keyboard key 'f13'"},
      {"kbm", "key:f0", {}, "unknown keyboard key 'f0'"},
      {"kbm", "key:-", {}, "unknown keyboard key '-'"},
      {"kbm", "key:f", {1, 1, 9}, ""},
      {"kbm", "key:0", {1, 1, 39}, ""},
      {"kbm", "keyboard:rgui", {1, 1, 231}, ""},
      {"kbm", "space", {}, "target 'space' must look like key:space"},
      {"switch", "btn:l", {2, 0x10, 0x240}, ""},
      {"xinput", "button:a", {3, 0x20, 0x2000}, ""},
      {"kbm", "mouse:wheel_down", {1, 3, 2}, ""},
      {"kbm", "axis:wheel_up", {1, 3, 2}, ""},
      {"kbm", "mouse:up", {}, "unknown mouse target 'up'"},
      {"kbm", "mouse:x2", {1, 2, 16}, ""},
      {"kbm", "axis:left", {}, "unknown mouse axis 'left'"},
      {"kbm", "pad:x", {}, "unknown KBM target kind 'pad'"},
      {"nspro", "imu:gyro-yaw", {2, 0x12, 5}, ""},
      {"nspro", "stick:zz", {}, "unknown NSPro stick target 'zz'"},
      {"nspro", "trigger:lt", {}, "unknown NSPro target kind 'trigger'"},
      {"xbox", "trigger:zr", {3, 0x22, 1}, ""},
      {"xbox", "button:guide", {}, "unknown Xbox360 button 'guide'"},
      {"Joystick", "key:a", {}, "unknown target device 'joystick'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.target);
    auto r = parse_target_name(c.mode, c.target);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(parse_wheel_direction("mouse:wheel_down"), -1);
  EXPECT_EQ(parse_wheel_direction("axis:wheel_up"), 1);
  EXPECT_FALSE(parse_wheel_direction("wheel_up"));
  EXPECT_EQ(parse_target_mode("Xbox").value(), "xbox360");
  EXPECT_EQ(parse_target_mode("").error(), "unknown target mode '' (use kbm, nspro, or xbox360)");
}

TEST(MappingShortcuts, TargetsSourcesAndWords) {
  EXPECT_EQ(parse_mapping_target("kbm", "Xbox.LT"), (ShortcutTarget{"trigger:lt", "xbox360", true}));
  EXPECT_EQ(parse_mapping_target("kbm", "nspro.stick:lx"), (ShortcutTarget{"stick:lx", "nspro", false}));
  EXPECT_EQ(parse_mapping_target("nspro", "kbm.mouse.left"), (ShortcutTarget{"mouse:left", "kbm", false}));
  EXPECT_EQ(parse_mapping_target("kbm", "foo:bar").error(), "unknown shortcut target kind 'foo'");
  EXPECT_EQ(parse_mapping_target("kbm", "space"), (ShortcutTarget{"key:space", "kbm", false}));
  EXPECT_EQ(parse_mapping_target("xbox360", "rt"), (ShortcutTarget{"trigger:rt", "xbox360", true}));
  EXPECT_EQ(parse_mapping_target("nspro", "stick:ly"), (ShortcutTarget{"stick:ly", "nspro", false}));
  EXPECT_EQ(parse_mapping_target("bad", "a").error(), "unknown target mode 'bad' (use kbm, nspro, or xbox360)");
  EXPECT_EQ(parse_mapping_target("kbm", "  ").error(), "missing mapping target");
  EXPECT_EQ(parse_mapping_target("kbm", "xbox.trigger:lt"), (ShortcutTarget{"trigger:lt", "xbox360", true}));

  EXPECT_EQ(normalize_mapping_source(" ZR ").value(), "right.zr");
  EXPECT_EQ(normalize_mapping_source("up").value(), "left.up");
  EXPECT_EQ(normalize_mapping_source("sl").value(), "right.sl");
  EXPECT_EQ(normalize_mapping_source("left.stick.up").error(), "'left.stick.up' is not a JoyCon2 button source");
  EXPECT_EQ(normalize_mapping_source("foo").error(), "unknown JoyCon2 button source 'foo'");

  EXPECT_EQ(parse_single_side_source("right.zr").value(), (SingleSideSource{1, 1, 6}));
  EXPECT_EQ(parse_single_side_source("both.stick.up").error(),
            "IMU activation source 'both.stick.up' must be a single JoyCon2 button or stick direction, e.g. right.zr "
            "or right.stick.up");
  EXPECT_EQ(parse_punch_haptic_mode("Brief").value(), 1);
  EXPECT_EQ(parse_punch_haptic_mode("3").error(), "unknown punch haptic mode '3' (use off, short, or long)");

  auto e = parse_source_and_target("xbox360", "right.a", "button:a", 100, 0, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->target_id, 0x2000);
  EXPECT_EQ(parse_source_and_target("xbox360", "both.a", "nonsense", 100, 0, 0).error(),
            "button sources cannot use side 'both'");

  Jc2MappingV7Entry linear{0, 2, 1, 0, 1, 3, 1, -6, 0, 15};
  EXPECT_EQ(describe_stick_direction_source(linear),
            "left.stick.up -> mouse:y mode=linear sensitivity=6 deadzone=15");
  linear.target_id = 2;
  EXPECT_FALSE(describe_stick_direction_source(linear));
}

using K = BindError::Kind;
BindError refusal(std::string text) { return {.kind = K::refused, .text = std::move(text)}; }
BindError because(K kind) { return {.kind = kind}; }

struct BindCase {
  const char* why;
  const char* mode;
  const char* source;
  const char* target;
  BindOptions options;
  std::optional<BindError> error;  // none: the entry is `expected`
  Jc2MappingV7Entry expected{};
};

TEST(MappingBind, Rules) {
  const BindCase cases[] = {
      {"linear up", "kbm", "left.stick.up", "mouse:up", {}, {}, {0, 2, 1, 0, 1, 3, 1, 6, 0, 15}},
      {"linear down flips", "kbm", "left.stick.up", "mouse:down", {}, {}, {0, 2, 1, 0, 1, 3, 1, 6, 1, 15}},
      {"linear right to left", "kbm", "left.stick.right", "mouse:left", {}, {}, {0, 2, 3, 0, 1, 3, 0, 6, 1, 15}},
      {"linear plain axis", "kbm", "left.stick.up", "mouse:x", {}, {}, {0, 2, 1, 0, 1, 3, 0, 6, 0, 15}},
      {"linear both sens", "kbm", "left.stick.up", "mouse:up", {.scale = 30, .sensitivity = 20},
       because(K::linear_sensitivity_and_scale)},
      {"linear scale", "kbm", "left.stick.up", "mouse:up", {.scale = 30}, {}, {0, 2, 1, 0, 1, 3, 1, 30, 0, 15}},
      {"linear sens 0", "kbm", "left.stick.up", "mouse:up", {.sensitivity = 0},
       refusal("linear stick-direction mouse sensitivity must be greater than 0")},
      {"linear dz 4", "kbm", "left.stick.up", "mouse:up", {.deadzone = 4},
       refusal("linear stick-direction mouse deadzone must be in the range 5..90")},
      {"linear param", "kbm", "left.stick.up", "mouse:up", {.param = 40}, {}, {0, 2, 1, 0, 1, 3, 1, 6, 0, 40}},
      {"linear both side", "kbm", "both.stick.up", "mouse:up", {},
       refusal("linear stick-direction mouse sources require side left or right")},
      {"linear invert", "kbm", "left.stick.up", "mouse:up", {.invert = true},
       because(K::linear_invert)},
      {"alias up", "kbm", "right.a", "mouse:up", {}, {}, {1, 1, 0, 0, 1, 3, 1, -100, 0, 0}},
      {"alias move_left", "kbm", "right.a", "mouse:move_left", {.scale = -50}, {}, {1, 1, 0, 0, 1, 3, 0, -50, 0, 0}},
      {"alias scale 0", "kbm", "right.a", "mouse:up", {.scale = 0},
       refusal("directional mouse alias scale must be greater than 0")},
      {"alias invert", "kbm", "right.a", "mouse:up", {.invert = true}, because(K::alias_invert)},
      {"mouse button", "kbm", "right.a", "mouse:left", {}, {}, {1, 1, 0, 0, 1, 2, 1, 100, 0, 0}},
      {"wheel value", "kbm", "right.zr", "mouse:wheel_down", {.value = 5}, {}, {1, 1, 6, 0, 1, 3, 2, 5, 0, 0}},
      {"wheel scale", "kbm", "right.zr", "mouse:wheel_down", {.scale = 5}, {}, {1, 1, 6, 0, 1, 3, 2, -5, 0, 0}},
      {"wheel 200", "kbm", "right.zr", "mouse:wheel_down", {.value = 200},
       refusal("mouse:wheel value must be in the range -127..127")},
      {"wheel none", "kbm", "right.zr", "mouse:wheel_down", {}, because(K::wheel_without_value)},
      {"wheel both", "kbm", "right.zr", "mouse:wheel", {.scale = 1, .value = 1}, because(K::wheel_value_and_scale)},
      {"wheel param 3", "kbm", "right.zr", "mouse:wheel_down", {.value = 1, .param = 3},
       because(K::wheel_button_param)},
      {"wheel param 0", "kbm", "right.zr", "mouse:wheel_down", {.value = 1, .param = 0}, {},
       {1, 1, 6, 0, 1, 3, 2, 1, 0, 0}},
      {"wheel button threshold", "kbm", "right.zr", "mouse:wheel", {.value = 1, .threshold = 10},
       because(K::threshold_for_wheel_button)},
      {"wheel stick threshold", "kbm", "left.stick.down", "mouse:wheel", {.value = -2, .threshold = 30}, {},
       {0, 2, 0, 0, 1, 3, 2, -2, 0, 30}},
      {"wheel stick param", "kbm", "left.stick.down", "mouse:wheel", {.value = -2, .param = 30}, {},
       {0, 2, 0, 0, 1, 3, 2, -2, 0, 30}},
      {"wheel stick none", "kbm", "left.stick.down", "mouse:wheel", {.value = -2},
       because(K::wheel_stick_without_threshold)},
      {"wheel stick 95", "kbm", "left.stick.down", "mouse:wheel", {.value = -2, .threshold = 95},
       refusal("mouse:wheel threshold must be in the range 5..90")},
      {"wheel stick axis", "kbm", "left.stick.x", "mouse:wheel", {.value = 1},
       refusal("mouse:wheel requires stick-direction sources such as left.stick.up, not stick axes")},
      {"wheel gesture", "kbm", "right.stab", "mouse:wheel", {.value = 1},
       refusal("mouse:wheel only supports JoyCon2 button or stick-direction sources")},
      {"wheel invert", "kbm", "right.zr", "mouse:wheel", {.value = 1, .invert = true},
       because(K::wheel_invert)},
      {"nspro up default", "nspro", "left.stick.up", "stick:ly", {}, {}, {0, 2, 1, 0, 2, 0x11, 1, -100, 0, 0}},
      {"nspro down default", "nspro", "left.stick.down", "stick:ly", {}, {}, {0, 2, 0, 0, 2, 0x11, 1, 100, 0, 0}},
      {"nspro x default", "nspro", "left.stick.up", "stick:lx", {}, {}, {0, 2, 1, 0, 2, 0x11, 0, 100, 0, 0}},
      {"nspro given 0", "nspro", "left.stick.up", "stick:ly", {.scale = 0}, {}, {0, 2, 1, 0, 2, 0x11, 1, 0, 0, 0}},
      {"imu xbox dz 91", "xbox360", "right.imu.gx", "stick:rx", {.deadzone = 91},
       refusal("Xbox IMU stick deadzone must be in the range 0..90")},
      {"imu xbox param", "xbox360", "right.imu.gx", "stick:rx", {.param = 10}, {},
       {1, 4, 0, 3, 3, 0x21, 2, 100, 0, 10}},
      {"imu xbox invert", "xbox360", "right.imu.gx", "stick:rx", {.invert = true}, {},
       {1, 4, 0, 3, 3, 0x21, 2, 100, 1, 0}},
      {"plain deadzone", "kbm", "right.a", "key:space", {.deadzone = 10},
       because(K::deadzone_needs_linear)},
      {"plain threshold", "kbm", "right.a", "key:space", {.threshold = 10},
       because(K::threshold_needs_wheel_stick)},
      {"plain invert", "kbm", "right.a", "key:space", {.invert = true}, {}, {1, 1, 0, 0, 1, 1, 44, 100, 1, 0}},
      {"plain param", "kbm", "right.a", "key:space", {.param = 7}, {}, {1, 1, 0, 0, 1, 1, 44, 100, 0, 7}},
      {"source before target", "kbm", "both.a", "nonsense", {}, refusal("button sources cannot use side 'both'")},
      // The options a mapping does not read, refused in each kind of mapping before its own rules.
      {"linear value", "kbm", "left.stick.up", "mouse:up", {.value = 1}, because(K::value_needs_wheel)},
      {"linear threshold", "kbm", "left.stick.up", "mouse:up", {.threshold = 10},
       because(K::threshold_needs_wheel_stick)},
      {"linear deadzone and param", "kbm", "left.stick.up", "mouse:up", {.param = 20, .deadzone = 20},
       because(K::linear_deadzone_and_param)},
      {"linear both sens before a bad deadzone", "kbm", "left.stick.up", "mouse:up",
       {.scale = 30, .sensitivity = 20, .deadzone = 4}, because(K::linear_sensitivity_and_scale)},
      {"alias value", "kbm", "right.a", "mouse:up", {.value = 1}, because(K::value_needs_wheel)},
      {"alias sensitivity", "kbm", "right.a", "mouse:up", {.sensitivity = 3}, because(K::sensitivity_needs_linear)},
      {"alias deadzone", "kbm", "right.a", "mouse:up", {.deadzone = 10}, because(K::deadzone_needs_linear)},
      {"wheel sensitivity", "kbm", "right.zr", "mouse:wheel", {.value = 1, .sensitivity = 3},
       because(K::sensitivity_needs_linear)},
      {"wheel deadzone", "kbm", "right.zr", "mouse:wheel", {.value = 1, .deadzone = 10},
       because(K::deadzone_needs_linear)},
      {"wheel invert before no value", "kbm", "right.zr", "mouse:wheel", {.invert = true}, because(K::wheel_invert)},
      {"wheel stick on both sides", "kbm", "both.stick.down", "mouse:wheel", {.value = 1, .threshold = 30},
       refusal("mouse:wheel stick-direction sources require side left or right")},
      {"imu xbox value", "xbox360", "right.imu.gx", "stick:rx", {.value = 1}, because(K::value_needs_wheel)},
      {"imu xbox threshold", "xbox360", "right.imu.gx", "stick:rx", {.threshold = 10},
       because(K::threshold_needs_wheel_stick)},
      {"imu xbox sensitivity", "xbox360", "right.imu.gx", "stick:rx", {.sensitivity = 2},
       because(K::sensitivity_needs_linear)},
      {"imu xbox deadzone and param", "xbox360", "right.imu.gx", "stick:rx", {.param = 10, .deadzone = 10},
       because(K::imu_stick_deadzone_and_param)},
      {"plain value", "kbm", "right.a", "key:space", {.value = 1}, because(K::value_needs_wheel)},
      {"plain sensitivity", "kbm", "right.a", "key:space", {.sensitivity = 1}, because(K::sensitivity_needs_linear)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = bind_mapping(c.mode, c.source, c.target, c.options);
    if (!c.error) {
      ASSERT_TRUE(r) << static_cast<int>(r.error().kind) << " " << r.error().text;
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error) << static_cast<int>(r.error().kind) << " " << r.error().text;
    }
  }
}

struct AxesCase {
  const char* why;
  std::optional<std::int16_t> x, y, left, right, up, down;
  BindError error;
};

TEST(MappingBind, Vectors) {
  EXPECT_EQ(resolve_vector_axes(std::nullopt, std::nullopt, 30, std::nullopt, std::nullopt, std::nullopt),
            (VectorAxes{-30, std::nullopt}));
  EXPECT_EQ(resolve_vector_axes(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 7),
            (VectorAxes{std::nullopt, 7}));
  EXPECT_EQ(resolve_vector_axes(0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            (VectorAxes{0, std::nullopt}));
  using S = BindError::Side;
  const AxesCase refused_axes[] = {
      {"x with left", 5, {}, 3, {}, {}, {}, because(K::vector_x_and_sides)},
      {"x with right", 5, {}, {}, 3, {}, {}, because(K::vector_x_and_sides)},
      {"y with down", {}, 5, {}, {}, {}, 3, because(K::vector_y_and_sides)},
      {"left and right", {}, {}, 1, 1, {}, {}, because(K::vector_left_and_right)},
      {"up and down", {}, {}, {}, {}, 1, 1, because(K::vector_up_and_down)},
      {"left of 0", {}, {}, 0, {}, {}, {}, {.kind = K::vector_side_not_positive, .side = S::left}},
      {"right below 0", {}, {}, {}, -1, {}, {}, {.kind = K::vector_side_not_positive, .side = S::right}},
      {"up of 0", {}, {}, {}, {}, 0, {}, {.kind = K::vector_side_not_positive, .side = S::up}},
      {"down of 0", {}, {}, {}, {}, {}, 0, {.kind = K::vector_side_not_positive, .side = S::down}},
  };
  for (const auto& c : refused_axes) {
    SCOPED_TRACE(c.why);
    auto r = resolve_vector_axes(c.x, c.y, c.left, c.right, c.up, c.down);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }

  auto up = bind_mouse_vector("kbm", "left.stick.up", std::nullopt, -100, std::nullopt);
  ASSERT_TRUE(up);
  EXPECT_EQ(*up, (std::vector<Jc2MappingV7Entry>{{0, 2, 1, 0, 1, 3, 1, 100, 0, 15}}));
  EXPECT_EQ((*bind_mouse_vector("kbm", "left.stick.up", std::nullopt, 100, std::nullopt))[0].flags, 1);
  auto two = bind_mouse_vector("KBM", "left.stick.up", -40, 10, std::nullopt);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].target_id, 0);
  EXPECT_EQ((*two)[1].target_id, 1);
  auto button = bind_mouse_vector("kbm", "right.a", -20, std::nullopt, std::nullopt);
  EXPECT_EQ(*button, (std::vector<Jc2MappingV7Entry>{{1, 1, 0, 0, 1, 3, 0, -20, 0, 0}}));
  EXPECT_EQ(bind_mouse_vector("kbm", "right.a", -20, std::nullopt, 10).error(),
            refusal("mouse vector deadzone is only valid for stick direction sources"));
  EXPECT_EQ(bind_mouse_vector("keyboard-mouse", "right.a", -20, std::nullopt, std::nullopt).error(),
            because(K::vector_needs_kbm));
  EXPECT_EQ(bind_mouse_vector("kbm", "right.a", 0, std::nullopt, std::nullopt).error(),
            because(K::vector_without_component));
  for (auto src : {"left.stick.x", "both.stick.up", "right.stab"})
    EXPECT_EQ(bind_mouse_vector("kbm", src, 1, std::nullopt, std::nullopt).error(),
              refusal("mouse vector mappings require a left/right stick direction or button source such as "
                      "left.stick.up or left.dpad.up"));
  EXPECT_EQ(bind_mouse_vector("kbm", "both.a", 1, std::nullopt, std::nullopt).error(),
            refusal("button sources cannot use side 'both'"));
  EXPECT_EQ(bind_mouse_vector("kbm", "left.stick.up", -32768, std::nullopt, std::nullopt).error(),
            refusal("mouse vector component magnitude is too large"));
  EXPECT_EQ(bind_mouse_vector("kbm", "left.stick.up", 1, std::nullopt, 4).error(),
            refusal("mouse vector deadzone must be in the range 5..90"));

  EXPECT_EQ(check_deadzone_option(4).error(), because(K::deadzone_out_of_range));
  EXPECT_EQ(check_deadzone_option(91).error(), because(K::deadzone_out_of_range));
  EXPECT_EQ(check_deadzone_option(5), 5);
  EXPECT_EQ(check_deadzone_option(90), 90);
  EXPECT_EQ(check_deadzone_option(std::nullopt), 0);
}

}  // namespace jc2_grammar_test
}  // namespace zv::protocol::jc2
