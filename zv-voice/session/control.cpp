#include <zv/voice/control.hpp>

#include <utility>

namespace zv::voice::session {

namespace {

using zv::ble::DeviceMode;

class StatefulVoiceControl final : public VoiceControl {
 public:
  explicit StatefulVoiceControl(VoiceIo io) : io_(std::move(io)) {}

  asio::awaitable<std::expected<void, std::string>> handle(std::string line, DeviceMode mode) override {
    co_return co_await handle_voice_command(std::move(line), state_, mode, io_);
  }
  // The loaded profile plays in the session's gamepad kind after a mode switch (in memory; the
  // file keeps its own).
  void follow_mode(DeviceMode mode) override {
    if (!state_.profile) return;
    if (mode == DeviceMode::NsPro) state_.profile->device_mode = zv::gamepad::GamepadMode::NsPro;
    if (mode == DeviceMode::Xbox360) state_.profile->device_mode = zv::gamepad::GamepadMode::Xbox360;
  }
  asio::awaitable<void> stop_on_exit(DeviceMode mode) override { co_await stop_voice_on_exit(state_, mode, io_); }

 private:
  VoiceModeState state_;
  VoiceIo io_;
};

}  // namespace

std::shared_ptr<VoiceControl> make_voice_control(VoiceIo io) {
  return std::make_shared<StatefulVoiceControl>(std::move(io));
}

}  // namespace zv::voice::session
