#pragma once
// `ble session`: checks the options against each other and runs exactly one flow: the voice
// test harness, the persistent-DFU session, the daemon-backed line session, or a local session
// (account route with fallback to the legacy session-key route).

// A standard header before Asio: every file must see the same library configuration.
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/access.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>

namespace zv::api::client {
class ApiClient;
}
namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::session {

struct SessionServices {
  common::BackendPtr backend;
  config::ConfigStore* store = nullptr;
  // The cloud client of the configured environment, or null after its error line.
  std::function<zv::api::client::ApiClient*()> cloud;
  // The command's context, for the account route (null: only the legacy route can run).
  zv::cli::app::Context* context = nullptr;
};

asio::awaitable<common::CmdResult<void>> run(SessionArgs args, bool json, SessionServices services);

// The voice commands' handler, installed by the voice package when it is part of the program.
class VoiceHandler {
 public:
  virtual ~VoiceHandler() = default;
  // Runs one `voice ...` line; `harness` is set for the test harness.
  virtual asio::awaitable<common::CmdResult<void>> handle_voice_command(std::string line, bool harness) = 0;
  // Turns voice mode off when it is still on; never fails.
  virtual asio::awaitable<void> stop_voice_on_exit() = 0;
};
// A new handler with its own voice state, or null when no voice package installed a maker.
using VoiceHandlerMaker = std::function<std::unique_ptr<VoiceHandler>()>;
void set_voice_handler_maker(VoiceHandlerMaker maker);
// The voice mode of a daemon-backed session, when a voice package installed a maker.
class VoiceControl;
using VoiceControlMaker = std::function<std::shared_ptr<VoiceControl>()>;
void set_voice_control_maker(VoiceControlMaker maker);
std::shared_ptr<VoiceControl> make_voice_control();

// `--voice-test-only --batch FILE`: voice feed-file (dry run only), keywords prepare and model
// lines through the voice handler, without Bluetooth.
asio::awaitable<common::CmdResult<void>> run_voice_harness(const SessionArgs& args);

// The "Scan for bound Ondrel ..." menu row of a cloud binding.
std::string binding_row(const std::string& device_id, const std::string& binding_uuid, std::uint64_t revision,
                        std::optional<std::uint64_t> applied);

}  // namespace zv::cli::commands::ble::session
