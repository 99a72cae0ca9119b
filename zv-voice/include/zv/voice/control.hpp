#pragma once
// One session's voice mode behind one object: its voice state and its way to the BLE daemon,
// so that a session holds a VoiceControl (or none, in a program built without the voice
// commands) instead of calling handle_voice_command with state of its own.

#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/voice/session.hpp>

namespace zv::voice::session {

class VoiceControl {
 public:
  virtual ~VoiceControl() = default;
  // The whole `voice ...` line.
  virtual asio::awaitable<std::expected<void, std::string>> handle(std::string line, zv::ble::DeviceMode mode) = 0;
  // After a mode switch: a loaded profile's gamepad kind follows nspro and xbox360.
  virtual void follow_mode(zv::ble::DeviceMode mode) = 0;
  // Voice mode off (buttons released) when it is on; never fails.
  virtual asio::awaitable<void> stop_on_exit(zv::ble::DeviceMode mode) = 0;
};

// A fresh voice state, off, reaching the daemon through `io`.
std::shared_ptr<VoiceControl> make_voice_control(VoiceIo io);

}  // namespace zv::voice::session
