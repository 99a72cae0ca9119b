#include <gtest/gtest.h>

#include <algorithm>

#include <zv/cli/sim/output.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::sim {
namespace output_test {

using zv::cli::app::output::Sink;

struct Captured {
  int status;
  std::string out;
  std::string err;
};

template <class F>
Captured capture(F f) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = f();
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

TEST(SimOutput, FailureRoutinesInBothModes) {
  {
    const Sink json(true);
    auto in = capture([&] { return emit_sim_error_event(json, "--rate-hz must be at least 1"); });
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.out, "{\"event\":\"error\",\"kind\":\"input\",\"message\":\"--rate-hz must be at least 1\"}\n");
    EXPECT_EQ(in.err, "");
    auto dev = capture([&] { return emit_sim_device_event(json, "no peripheral"); });
    EXPECT_EQ(dev.status, 4);
    EXPECT_EQ(dev.out, "{\"event\":\"error\",\"kind\":\"device\",\"message\":\"no peripheral\"}\n");
    auto ni = capture([&] { return emit_not_implemented_event(json, "jc1"); });
    EXPECT_EQ(ni.status, 1);
    EXPECT_EQ(ni.out,
              "{\"event\":\"not_implemented\",\"message\":\"zentravoke sim jc1 is reserved for a later simulator "
              "phase\",\"target\":\"jc1\"}\n");
  }
  {
    const Sink text(false);
    auto in = capture([&] { return emit_sim_error_event(text, "--rate-hz must be at least 1"); });
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.out, "");
    EXPECT_EQ(in.err, "\x1b[31m--rate-hz must be at least 1\x1b[39m\n");
    EXPECT_EQ(capture([&] { return emit_sim_device_event(text, "x"); }).status, 4);
    auto ni = capture([&] { return emit_not_implemented_event(text, "ondrel"); });
    EXPECT_EQ(ni.status, 1);
    EXPECT_EQ(ni.out, "\x1b[33mzentravoke sim ondrel is reserved for a later simulator phase\x1b[39m\n");
    EXPECT_EQ(ni.err, "");
  }
}

TEST(SimOutput, EventLines) {
  EXPECT_EQ(frame_line(120, 10, "left", "button-pulse", 2048, {2048, 2048}, {100, 4095}),
            "frame=120 ctr=0x0A side=left scenario=button-pulse buttons=0x000800 L=(2048, 2048) R=(100, 4095)");
  EXPECT_EQ(advertising_line("Joy-Con 2 (L)", "left", "hci0", 1363, "01000300"),
            "Advertising Joy-Con 2 (L) (left) on hci0; mfg=0x0553:01000300");
  EXPECT_EQ(init_command_line("FeatureSetMask { mask: 47 }", true, false),
            "init command: FeatureSetMask { mask: 47 } accepted=true ready=false");
}

TEST(SimOutput, FrameStride) {
  for (std::uint64_t i : {0u, 60u, 120u}) EXPECT_TRUE(frame_is_shown(i, 60)) << i;
  for (std::uint64_t i = 1; i < 60; ++i) EXPECT_FALSE(frame_is_shown(i, 60)) << i;
  for (std::uint16_t stride : {0, 1}) {
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_TRUE(frame_is_shown(i, stride));
  }
}

namespace jp = zv::ble::jc2_peripheral;

Jc2SimEvent frame_event(std::uint64_t index) {
  return {Jc2SimEvent::Frame{.frame_index = index,
                             .counter = 10,
                             .side = jp::Jc2SimSide::Left,
                             .scenario = jp::Jc2SimScenario::StickSweep,
                             .button_mask = 2048,
                             .left_stick = {2048, 2048},
                             .right_stick = {100, 4095}}};
}

// Every event in both modes: the JSON line (fields in declaration order, "event" first) and
// the coloured text line.
TEST(SimOutput, NotificationsInBothModes) {
  using IC = jp::Jc2InitCommand;
  struct Case {
    Jc2SimEvent event;
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {{Jc2SimEvent::Advertising{.adapter = "hci0",
                                 .local_name = "Joy-Con (R)",
                                 .side = jp::Jc2SimSide::Right,
                                 .manufacturer_id = 1363,
                                 .manufacturer_data_hex = "0100"}},
       "{\"event\":\"advertising\",\"adapter\":\"hci0\",\"local_name\":\"Joy-Con (R)\",\"side\":\"right\","
       "\"manufacturer_id\":1363,\"manufacturer_data_hex\":\"0100\"}\n",
       "\x1b[2mAdvertising Joy-Con (R) (right) on hci0; mfg=0x0553:0100\x1b[0m\n"},
      {{Jc2SimEvent::Subscription{.subscribed = true}}, "{\"event\":\"subscription\",\"subscribed\":true}\n",
       "\x1b[36mOndrel subscribed to JC2 input notifications.\x1b[39m\n"},
      {{Jc2SimEvent::Subscription{.subscribed = false}}, "{\"event\":\"subscription\",\"subscribed\":false}\n",
       "\x1b[33mOndrel unsubscribed from JC2 input notifications.\x1b[39m\n"},
      {{Jc2SimEvent::InitCommand{.command = {IC::FeatureSetMask{47}}, .accepted = true, .ready = false}},
       "{\"event\":\"init_command\",\"command\":{\"type\":\"feature_set_mask\",\"mask\":47},\"accepted\":true,"
       "\"ready\":false}\n",
       "\x1b[2minit command: FeatureSetMask { mask: 47 } accepted=true ready=false\x1b[0m\n"},
      {{Jc2SimEvent::InitCommand{.command = {IC::Unknown{.cmd = std::nullopt, .subcmd = 3, .payload = {1, 255}}},
                                 .accepted = false,
                                 .ready = false}},
       "{\"event\":\"init_command\",\"command\":{\"type\":\"unknown\",\"cmd\":null,\"subcmd\":3,\"payload\":[1,255]},"
       "\"accepted\":false,\"ready\":false}\n",
       "\x1b[2minit command: Unknown { cmd: None, subcmd: Some(3), payload: [1, 255] } accepted=false "
       "ready=false\x1b[0m\n"},
      {{Jc2SimEvent::InitCommand{.command = {IC::EmitSound{2}}, .accepted = true, .ready = true}},
       "{\"event\":\"init_command\",\"command\":{\"type\":\"emit_sound\",\"sample\":2},\"accepted\":true,"
       "\"ready\":true}\n",
       "\x1b[2minit command: EmitSound { sample: 2 } accepted=true ready=true\x1b[0m\n"},
      {{Jc2SimEvent::Ready{}}, "{\"event\":\"ready\"}\n",
       "\x1b[32mOndrel init sequence complete; streaming JC2 input.\x1b[39m\n"},
      {frame_event(120),
       "{\"event\":\"frame\",\"frame_index\":120,\"counter\":10,\"side\":\"left\",\"scenario\":\"stick-sweep\","
       "\"button_mask\":2048,\"left_stick\":[2048,2048],\"right_stick\":[100,4095]}\n",
       "\x1b[2mframe=120 ctr=0x0A side=left scenario=stick-sweep buttons=0x000800 L=(2048, 2048) R=(100, "
       "4095)\x1b[0m\n"},
      {{Jc2SimEvent::Warning{.message = "sim event stream lagged; skipped 3 events"}},
       "{\"event\":\"warning\",\"message\":\"sim event stream lagged; skipped 3 events\"}\n",
       "\x1b[33msim event stream lagged; skipped 3 events\x1b[39m\n"},
      {{Jc2SimEvent::Stopped{}}, "{\"event\":\"stopped\"}\n", "\x1b[32mJoy-Con 2 simulator stopped.\x1b[39m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    {
      const Sink json(true);
      auto r = capture([&] { return print_sim_notification(json, c.event, 60), 0; });
      EXPECT_EQ(r.out, c.json);
      EXPECT_EQ(r.err, "");
    }
    auto r = capture([&] { return print_sim_notification(Sink(false), c.event, 60), 0; });
    EXPECT_EQ(r.out, c.text);
    EXPECT_EQ(r.err, "");
  }
}

TEST(SimOutput, FrameNotificationsFollowTheStrideInTextModeOnly) {
  auto lines = [](std::uint16_t stride, bool json) {
    const Sink mode(json);
    auto r = capture([&] {
      for (std::uint64_t i = 0; i <= 120; ++i) print_sim_notification(mode, frame_event(i), stride);
      return 0;
    });
    return std::count(r.out.begin(), r.out.end(), '\n');
  };
  EXPECT_EQ(lines(60, false), 3);  // frames 0, 60 and 120
  EXPECT_EQ(lines(60, true), 121);
  EXPECT_EQ(lines(1, false), 121);
  EXPECT_EQ(lines(0, false), 121);
}

}  // namespace output_test
}  // namespace zv::cli::commands::sim
