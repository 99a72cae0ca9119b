#pragma once
// `ble session`: checks the options against each other and runs exactly one flow: the voice
// test harness, the persistent-DFU session, the daemon-backed line session, or a local session
// (account route with fallback to the legacy session-key route).

// A standard header before Asio: every file must see the same library configuration.
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/target.hpp>
#include <zv/cli/ble_session/executor.hpp>

namespace zv::api::client {
class ApiClient;
}
namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::session {

using VoiceMaker = std::function<std::shared_ptr<VoiceControl>()>;

struct SessionServices {
  link::BackendPtr backend;
  app::config::ConfigStore* store = nullptr;
  // The cloud client of the configured environment, or null after its error line.
  std::function<zv::api::client::ApiClient*()> cloud;
  // The command's context, for the account route (null: only the legacy route can run).
  zv::cli::app::Context* context = nullptr;
  // A fresh voice mode for a daemon-backed session or the voice harness (the context's maker);
  // none: `voice` lines fail.
  VoiceMaker voice;
};

asio::awaitable<link::CmdResult<void>> run(SessionArgs args, bool json, SessionServices services);

// `--voice-test-only --batch FILE`: voice feed-file (dry run only), keywords prepare and model
// lines through the voice handler, without Bluetooth.
asio::awaitable<link::CmdResult<void>> run_voice_harness(const SessionArgs& args, const VoiceMaker& voice);

// The "Scan for bound Ondrel ..." menu row of a cloud binding, the cloud's texts in it with their
// control characters escaped.
std::string binding_row(const std::string& device_id, const std::string& binding_uuid, std::uint64_t revision,
                        std::optional<std::uint64_t> applied);

}  // namespace zv::cli::commands::ble::session
