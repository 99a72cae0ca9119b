#include <zv/cli/ble_voice/voice.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/voice/control.hpp>

namespace zv::cli::commands::ble::voice {

std::shared_ptr<zv::voice::session::VoiceControl> make_voice_control() {
  zv::voice::session::VoiceIo io;
  io.daemon = zv::ble_daemon::client::call;
  return zv::voice::session::make_voice_control(std::move(io));
}

}  // namespace zv::cli::commands::ble::voice
