// The entry of the voice road: splitting a line into words, the help text, the dispatch, and
// the sub-commands that switch voice mode and report it.
#include <ostream>

#include <zv/core/standard_streams.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/folders.hpp>
#include <zv/voice/recognizer.hpp>

#include "internal.hpp"

namespace zv::voice::session {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detail::Outcome;
using detail::Words;
using zv::ble::DeviceMode;
using zv::gamepad::GamepadMode;

namespace detail {

namespace text_style = zv::core::text_style;

namespace {

std::ostream& session_out(VoiceIo& io) { return io.out ? *io.out : zv::core::standard_output(); }
std::ostream& session_err(VoiceIo& io) { return io.err ? *io.err : zv::core::standard_error(); }
void write_flushed(std::ostream& stream, std::string_view text) { stream << text << std::flush; }

// "<glyph in its colour> <text>", the marker lines of the command layer.
std::string marker_line(std::string_view colour_open, std::string_view glyph, std::string_view text) {
  std::string line(colour_open);
  line += glyph;
  line += text_style::colour_close;
  line += ' ';
  line += text;
  line += '\n';
  return line;
}

}  // namespace

void print(VoiceIo& io, std::string_view text) { write_flushed(session_out(io), zv::core::terminal_text(text)); }
void print_err(VoiceIo& io, std::string_view text) { write_flushed(session_err(io), zv::core::terminal_text(text)); }
void print_json(VoiceIo& io, std::string_view json_text) {
  write_flushed(session_out(io), std::string(json_text) + '\n');
}
void info(VoiceIo& io, std::string_view text) { print(io, marker_line(text_style::cyan_open, "ℹ", text)); }
void warn(VoiceIo& io, std::string_view text) { print_err(io, marker_line(text_style::yellow_open, "!", text)); }
void dim(VoiceIo& io, std::string_view text) {
  print(io, std::string(text_style::dim_open) + std::string(text) + std::string(text_style::dim_close) + '\n');
}
std::string pretty(const nlohmann::json& value) { return zv::core::json::write_pretty(value); }

asio::awaitable<std::expected<nlohmann::json, std::string>> call_daemon(VoiceIo& io, std::string method,
                                                                        std::optional<nlohmann::json> params,
                                                                        std::chrono::milliseconds limit) {
  if (!io.daemon) co_return std::unexpected(std::string("no connection to the BLE daemon"));
  co_return co_await io.daemon(std::move(method), std::move(params), limit);
}

std::expected<bool, std::string> take_option(const Words& words, std::size_t& i, std::string_view name,
                                             std::string_view missing_text, std::string& value) {
  const std::string& w = words[i];
  if (w == name) {
    if (i + 1 >= words.size()) return std::unexpected(std::string(missing_text));
    value = words[++i];
    return true;
  }
  if (w.size() > name.size() && w.starts_with(name) && w[name.size()] == '=') {
    value = w.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace detail

namespace {

using namespace detail;

constexpr std::string_view help_text =
    "voice on [--profile <file>] [--recognizer sherpa-kws]\n"
    "                                 Load profile and enable voice mode\n"
    "voice off                        Disable voice mode and release all buttons\n"
    "voice toggle                     Toggle voice mode\n"
    "voice status                     Show current profile/runtime state\n"
    "voice reload                     Reload current profile\n"
    "voice sources                    List macOS audio input devices\n"
    "voice source use <id|default>    Set profile audio source\n"
    "voice keywords                   List phrase -> command mappings\n"
    "voice keywords prepare --profile <file> [--out <keywords>]\n"
    "                                Generate tokenized Sherpa keywords via sherpa-onnx-cli text2token\n"
    "voice model install|list|doctor  Manage offline Sherpa KWS model assets\n"
    "voice mappings                   List command -> macro mappings\n"
    "voice show <command-id>          Show one command JSON\n"
    "voice phrase add <id> <keyword>  Add a keyword and save profile\n"
    "voice phrase remove <id> <kw>    Remove a keyword and save profile\n"
    "voice bind <command-id>          Interactively create/update a button macro\n"
    "voice record <command-id>        Record-sample placeholder for threshold tuning\n"
    "voice test <keyword>             Resolve keyword and print report frames only\n"
    "voice feed-file <audio> --profile <file> (--expected <kw> | --ground-truth <kw> --recognizer "
    "external:<cmd>|sherpa-kws) [--chunk-ms 20] [--realtime] [--dry-run] [--json]\n"
    "                                Stream an audio file as microphone-like chunks for voice recognition tests\n";

struct VoiceOnArgs {
  std::optional<fs::path> profile;
  std::optional<std::string> recognizer;
};

std::optional<GamepadMode> gamepad_mode_of(DeviceMode m) {
  switch (m) {
    case DeviceMode::NsPro:
      return GamepadMode::NsPro;
    case DeviceMode::Xbox360:
      return GamepadMode::Xbox360;
    default:
      return std::nullopt;
  }
}

bool subscribed(const nlohmann::json& status) {
  if (!status.is_object()) return false;
  auto it = status.find("ondrel_connected");
  return it != status.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::string_view voice_help_text() { return help_text; }

std::expected<std::vector<std::string>, std::string> tokenize_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  bool escape = false;
  char32_t quote = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    auto c = zv::core::next_char(line, pos);
    if (!c) break;
    const std::string_view raw = line.substr(start, pos - start);
    if (escape) {
      current.append(raw);
      escape = false;
    } else if (*c == U'\\') {
      escape = true;
    } else if (quote == 0) {
      if (*c == U'\'' || *c == U'"') {
        quote = *c;
      } else if (zv::core::is_whitespace(*c)) {
        if (!current.empty()) words.push_back(std::move(current));
        current.clear();
      } else {
        current.append(raw);
      }
    } else if (*c == quote) {
      quote = 0;
    } else {
      current.append(raw);
    }
  }
  if (quote != 0) return std::unexpected(std::string("unterminated quote in command"));
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool is_voice_test_line(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0] != "voice") return false;
  if (words[1] == "feed-file" || words[1] == "model") return true;
  return words[1] == "keywords" && words.size() >= 3 && words[2] == "prepare";
}

namespace {

std::expected<VoiceOnArgs, std::string> parse_voice_on_args(const Words& words) {
  VoiceOnArgs a;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    auto p = take_option(words, i, "--profile", "--profile requires a file path", value);
    if (!p) return std::unexpected(p.error());
    if (*p) {
      a.profile = fs::path(value);
      continue;
    }
    auto r = take_option(words, i, "--recognizer", "--recognizer requires a value", value);
    if (!r) return std::unexpected(r.error());
    if (*r) {
      a.recognizer = value;
      continue;
    }
    return std::unexpected("unknown voice on option: " + words[i]);
  }
  if (a.recognizer) {
    std::string trimmed(zv::core::trim(*a.recognizer));
    if (trimmed.empty())
      a.recognizer.reset();
    else
      a.recognizer = std::move(trimmed);
  }
  return a;
}

asio::awaitable<Outcome> voice_on(Words args, VoiceModeState& state, DeviceMode mode, VoiceIo& io) {
  auto parsed = parse_voice_on_args(args);
  if (!parsed) co_return std::unexpected(parsed.error());
  const auto wanted = gamepad_mode_of(mode);
  if (!wanted)
    co_return std::unexpected(
        std::string("voice mode supports nspro/xbox360 only; run `mode nspro` or `mode xbox360`"));
  const fs::path path = parsed->profile ? *parsed->profile : profile::default_profile_path();
  auto status = co_await call_daemon(io, "gamepad.status", std::nullopt, 2s);
  if (!status) co_return std::unexpected(status.error());
  if (!subscribed(*status))
    co_return std::unexpected(
        std::string("Ondrel is not subscribed to the daemon HID service yet; connect Ondrel first"));
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  const bool existed = !ec && st.type() != fs::file_type::not_found;
  auto loaded = profile::VoiceProfile::load_or_default(path, *wanted);
  if (!loaded) co_return std::unexpected(loaded.error().message());
  if (auto v = loaded->validate(); !v) co_return std::unexpected(v.error().message());
  if (!existed) {
    if (auto s = loaded->save(path); !s) co_return std::unexpected(s.error().message());
    dim(io, "Created voice profile: " + zv::platform::folders::display(path));
  }
  if (loaded->device_mode != *wanted)
    co_return std::unexpected("voice profile mode is " + std::string(zv::gamepad::name(loaded->device_mode)) +
                              ", but current session mode is " + std::string(zv::gamepad::name(*wanted)));
  bool realtime = false;
  if (parsed->recognizer) {
    if (*parsed->recognizer != "sherpa-kws" && *parsed->recognizer != "sherpa_kws")
      co_return std::unexpected(std::string("voice on only supports --recognizer sherpa-kws for realtime mode"));
    realtime = true;
  } else {
    realtime = loaded->recognition.backend == recognizer::RecognitionBackend::sherpa_kws;
  }
  if (realtime) co_return std::unexpected(recognizer::sherpa_kws_disabled().message());
  state.profile_path = path;
  state.profile = std::move(*loaded);
  info(io, "Voice mode on: " + zv::platform::folders::display(path));
  dim(io, "Voice profile loaded. Use `voice on --recognizer sherpa-kws` to start realtime KWS.");
  co_return Outcome{};
}

asio::awaitable<Outcome> voice_off(VoiceModeState& state, DeviceMode mode, VoiceIo& io) {
  if (!state.on()) {
    dim(io, "Voice mode is already off.");
    co_return Outcome{};
  }
  state.profile.reset();
  state.profile_path.reset();
  if (auto gm = gamepad_mode_of(mode)) {
    nlohmann::json params = {{"mode", std::string(zv::gamepad::name(*gm))}};
    auto ignored = co_await call_daemon(io, "gamepad.release_all", std::move(params), 2s);
    (void)ignored;  // voice mode is off whatever the daemon says
  }
  info(io, "Voice mode off; release_all sent.");
  co_return Outcome{};
}

asio::awaitable<Outcome> voice_status(VoiceModeState& state, VoiceIo& io) {
  auto status = co_await call_daemon(io, "gamepad.status", std::nullopt, 2s);
  if (!status) co_return std::unexpected(status.error());
  print_json(io, pretty(*status));
  if (!state.on()) {
    dim(io, "voice=off");
  } else {
    const auto& p = *state.profile;
    info(io, "voice=on profile=" + zv::platform::folders::display(*state.profile_path) + " game=" + p.game +
                 " mode=" + std::string(zv::gamepad::name(p.device_mode)) +
                 " commands=" + std::to_string(p.fast_lane.commands.size()));
  }
  co_return Outcome{};
}

Outcome voice_reload(VoiceModeState& state, VoiceIo& io) {
  if (!state.on()) return std::unexpected(std::string(voice_off_text));
  auto loaded = profile::VoiceProfile::load(*state.profile_path);
  if (!loaded) return std::unexpected(loaded.error().message());
  state.profile = std::move(*loaded);
  info(io, "Reloaded " + zv::platform::folders::display(*state.profile_path));
  return {};
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> handle_voice_command(std::string line, VoiceModeState& state,
                                                                       DeviceMode mode, VoiceIo& io) {
  auto words = tokenize_command_line(line);
  if (!words) co_return std::unexpected(words.error());
  if (words->size() < 2) {
    print(io, help_text);
    co_return Outcome{};
  }
  const std::string sub = (*words)[1];
  Words args(words->begin() + 2, words->end());
  if (sub == "?" || sub == "help") {
    print(io, help_text);
    co_return Outcome{};
  }
  if (sub == "on") co_return co_await voice_on(std::move(args), state, mode, io);
  if (sub == "off") co_return co_await voice_off(state, mode, io);
  if (sub == "toggle") {
    if (state.on()) co_return co_await voice_off(state, mode, io);
    co_return co_await voice_on(std::move(args), state, mode, io);
  }
  if (sub == "status") co_return co_await voice_status(state, io);
  if (sub == "reload") co_return voice_reload(state, io);
  if (sub == "sources") co_return voice_sources(io);
  if (sub == "source") co_return voice_source(args, state, io);
  if (sub == "keywords") {
    if (args.empty()) co_return voice_keywords(state, io);
    if (args[0] == "prepare") co_return co_await voice_keywords_prepare(Words(args.begin() + 1, args.end()), io);
    co_return std::unexpected(
        std::string("usage: voice keywords | voice keywords prepare --profile <file> [--out <keywords>]"));
  }
  if (sub == "mappings") co_return voice_mappings(state, io);
  if (sub == "show") {
    if (args.empty()) co_return std::unexpected(std::string("usage: voice show <command-id>"));
    co_return voice_show(args[0], state, io);
  }
  if (sub == "bind") {
    if (args.empty()) co_return std::unexpected(std::string("usage: voice bind <command-id>"));
    co_return co_await voice_bind(args[0], state, io);
  }
  if (sub == "record") {
    if (args.empty()) co_return std::unexpected(std::string("usage: voice record <command-id>"));
    warn(io, "voice record " + args[0] +
                 ": sample recording is not wired to model training in this MVP; use `voice test <phrase>` to verify "
                 "mappings.");
    co_return Outcome{};
  }
  if (sub == "test") {
    if (args.empty()) co_return std::unexpected(std::string("usage: voice test <keyword>"));
    co_return voice_test(args[0], state, io);
  }
  if (sub == "phrase") co_return voice_phrase(args, state, io);
  if (sub == "model") co_return co_await voice_model(std::move(args), io);
  if (sub == "feed-file") co_return co_await feed_file(std::move(args), mode, io);
  co_return std::unexpected("unknown voice command: " + sub);
}

asio::awaitable<void> stop_voice_on_exit(VoiceModeState& state, DeviceMode mode, VoiceIo& io) {
  if (!state.on()) co_return;
  auto r = co_await voice_off(state, mode, io);
  (void)r;
}

}  // namespace zv::voice::session
