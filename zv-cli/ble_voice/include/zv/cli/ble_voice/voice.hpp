#pragma once
// The session's `voice` lines, served by the voice component (zv/voice/control.hpp) with the BLE
// daemon reached through its client. The program hands this maker to every command's context
// (Context::set_voice); a program without it has sessions whose `voice` lines fail.

#include <memory>

namespace zv::voice::session {
class VoiceControl;
}

namespace zv::cli::commands::ble::voice {

// A fresh voice state, off.
std::shared_ptr<zv::voice::session::VoiceControl> make_voice_control();

}  // namespace zv::cli::commands::ble::voice
