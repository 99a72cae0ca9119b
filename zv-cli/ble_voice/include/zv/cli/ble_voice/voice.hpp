#pragma once
// The session's `voice` lines, served by the voice component (zv/voice/session.hpp): one voice
// state per session, the BLE daemon reached through its client.

#include <memory>

namespace zv::cli::commands::ble::session {
class VoiceControl;
class VoiceHandler;
}  // namespace zv::cli::commands::ble::session

namespace zv::cli::commands::ble::voice {

// For the daemon-backed session (DaemonLoopHooks::voice): a fresh voice state, off.
std::shared_ptr<session::VoiceControl> make_voice_control();
// For the voice test harness: a fresh voice state, off.
std::unique_ptr<session::VoiceHandler> make_voice_handler();
// Makes `ble session` use make_voice_handler; called once at program start.
void install();

}  // namespace zv::cli::commands::ble::voice
