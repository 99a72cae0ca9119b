#pragma once
// The voice commands of the BLE session. The daemon-backed session hands every line whose first
// word is `voice` to handle_voice_command with its voice state, its current device mode and
// its way to the BLE daemon, prints a returned error after its error marker, and calls
// stop_voice_on_exit once when its line loop ends:
//
//   zv::voice::session::VoiceModeState voice;                 // one per session
//   zv::voice::session::VoiceIo io{.daemon = zv::ble_daemon::client::call};
//   auto r = co_await handle_voice_command(line, voice, mode, io);
//   if (!r) print_error(r.error());
//   ...
//   co_await stop_voice_on_exit(voice, mode, io);
//
// Output goes to `io.out` and `io.err` whatever the JSON mode; nothing else is printed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/voice/profile.hpp>

namespace zv::platform::audio {
class AudioBackend;
}

namespace zv::voice::session {

// Voice mode is on exactly while a profile is loaded.
struct VoiceModeState {
  std::optional<std::filesystem::path> profile_path;
  std::optional<profile::VoiceProfile> profile;
  bool on() const { return profile.has_value(); }
};

// One request to the BLE daemon and its reply's `result`, bounded by the limit; the signature
// of zv::ble_daemon::client::call.
using DaemonCall = std::function<asio::awaitable<std::expected<nlohmann::json, std::string>>(
    std::string method, std::optional<nlohmann::json> params, std::chrono::milliseconds limit)>;

// The questions of `voice bind`. Blocking; the handler calls them off the event loop.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual std::expected<std::string, std::string> text(std::string_view question) = 0;
  // An empty answer takes the default.
  virtual std::expected<std::uint64_t, std::string> number(std::string_view question, std::uint64_t default_value) = 0;
};
// Questions on standard error, answers from standard input, until `stop` comes (an answer the
// stop cut short is no answer, and the read takes nothing more).
std::shared_ptr<Prompter> terminal_prompter(std::stop_token stop);

struct VoiceIo {
  DaemonCall daemon;
  std::ostream* out = nullptr;                               // null: standard output
  std::ostream* err = nullptr;                               // null: standard error
  std::shared_ptr<Prompter> prompter;                        // null: the terminal
  std::shared_ptr<zv::platform::audio::AudioBackend> audio;  // null: the system's (ALSA)
};

asio::awaitable<std::expected<void, std::string>> handle_voice_command(std::string line, VoiceModeState& state,
                                                                       zv::ble::DeviceMode mode, VoiceIo& io);
// Runs `voice off` when voice mode is on; nothing otherwise.
asio::awaitable<void> stop_voice_on_exit(VoiceModeState& state, zv::ble::DeviceMode mode, VoiceIo& io);

// Words of a command line: blanks separate, quotes group, a backslash takes the next character
// as it is. "unterminated quote in command" for an open quote.
std::expected<std::vector<std::string>, std::string> tokenize_command_line(std::string_view line);
std::string_view voice_help_text();

// The sub-command lines the session's voice-test batch mode accepts: feed-file, keywords
// prepare and model lines.
bool is_voice_test_line(const std::vector<std::string>& words);

}  // namespace zv::voice::session
