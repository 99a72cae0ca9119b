#include <zv/cli/ble_voice/voice.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/cli/ble_session/entry.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/voice/session.hpp>

namespace zv::cli::commands::ble::voice {

namespace vs = zv::voice::session;
using zv::ble::DeviceMode;

namespace {

vs::VoiceIo daemon_io() {
  vs::VoiceIo io;
  io.daemon = zv::ble_daemon::client::call;
  return io;
}

class Control final : public session::VoiceControl {
 public:
  asio::awaitable<std::expected<void, std::string>> handle(std::string line, DeviceMode mode) override {
    co_return co_await vs::handle_voice_command(std::move(line), state_, mode, io_);
  }
  // The loaded profile plays in the session's gamepad kind after a mode switch (in memory; the
  // file keeps its own).
  void follow_mode(DeviceMode mode) override {
    if (!state_.profile) return;
    if (mode == DeviceMode::NsPro) state_.profile->device_mode = zv::gamepad::GamepadMode::NsPro;
    if (mode == DeviceMode::Xbox360) state_.profile->device_mode = zv::gamepad::GamepadMode::Xbox360;
  }
  asio::awaitable<void> stop_on_exit(DeviceMode mode) override { co_await vs::stop_voice_on_exit(state_, mode, io_); }

 private:
  vs::VoiceModeState state_;
  vs::VoiceIo io_ = daemon_io();
};

class Handler final : public session::VoiceHandler {
 public:
  asio::awaitable<common::CmdResult<void>> handle_voice_command(std::string line, bool) override {
    // The harness holds no adapter: its feed-file lines are dry runs and use no device mode.
    auto r = co_await vs::handle_voice_command(std::move(line), state_, DeviceMode::Kbm, io_);
    if (!r) co_return common::CmdResult<void>(std::unexpected(common::plain(r.error())));
    co_return common::CmdResult<void>{};
  }
  asio::awaitable<void> stop_voice_on_exit() override { co_await vs::stop_voice_on_exit(state_, DeviceMode::Kbm, io_); }

 private:
  vs::VoiceModeState state_;
  vs::VoiceIo io_ = daemon_io();
};

}  // namespace

std::shared_ptr<session::VoiceControl> make_voice_control() { return std::make_shared<Control>(); }
std::unique_ptr<session::VoiceHandler> make_voice_handler() { return std::make_unique<Handler>(); }
void install() {
  session::set_voice_handler_maker(make_voice_handler);
  session::set_voice_control_maker(make_voice_control);
}

}  // namespace zv::cli::commands::ble::voice
