#include <gtest/gtest.h>

#include <zv/cli/commands/sim_output.hpp>
#include <zv/cli/output.hpp>

namespace zv::cli::commands::sim {
namespace {

struct JsonMode {
  explicit JsonMode(bool on) { zv::cli::output::set_json_mode(on); }
  ~JsonMode() { zv::cli::output::set_json_mode(false); }
};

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
    JsonMode json(true);
    auto in = capture([] { return emit_sim_error_event("--rate-hz must be at least 1"); });
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.out, "{\"event\":\"error\",\"kind\":\"input\",\"message\":\"--rate-hz must be at least 1\"}\n");
    EXPECT_EQ(in.err, "");
    auto dev = capture([] { return emit_sim_device_event("no peripheral"); });
    EXPECT_EQ(dev.status, 4);
    EXPECT_EQ(dev.out, "{\"event\":\"error\",\"kind\":\"device\",\"message\":\"no peripheral\"}\n");
    auto ni = capture([] { return emit_not_implemented_event("jc1"); });
    EXPECT_EQ(ni.status, 1);
    EXPECT_EQ(ni.out,
              "{\"event\":\"not_implemented\",\"message\":\"zentravoke sim jc1 is reserved for a later simulator "
              "phase\",\"target\":\"jc1\"}\n");
  }
  {
    JsonMode text(false);
    auto in = capture([] { return emit_sim_error_event("--rate-hz must be at least 1"); });
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.out, "");
    EXPECT_EQ(in.err, "\x1b[31m--rate-hz must be at least 1\x1b[39m\n");
    EXPECT_EQ(capture([] { return emit_sim_device_event("x"); }).status, 4);
    auto ni = capture([] { return emit_not_implemented_event("ondrel"); });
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

}  // namespace
}  // namespace zv::cli::commands::sim
