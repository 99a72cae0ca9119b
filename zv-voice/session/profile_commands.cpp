// The session's voice sub-commands that inspect and edit the loaded profile, list the input
// sources and rehearse a phrase without touching the adapter.
#include <cstdint>
#include <ostream>
#include <string>

#include <zv/core/async.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/audio.hpp>
#include <zv/platform/console.hpp>
#include <zv/platform/folders.hpp>
#include <zv/voice/audio.hpp>

#include "internal.hpp"

namespace zv::voice::session {

namespace detail {

namespace {

// Only a profile that passes validation reaches the file: an earlier edit that failed stays in
// memory (until `voice reload`) and must not be written by a later, unrelated change.
Outcome save(VoiceModeState& state) {
  if (auto valid = state.profile->validate(); !valid) return std::unexpected(valid.error().message());
  auto saved = state.profile->save(*state.profile_path);
  if (!saved) return std::unexpected(saved.error().message());
  return {};
}

class TerminalPrompter final : public Prompter {
 public:
  explicit TerminalPrompter(std::stop_token stop) : stop_(std::move(stop)) {}
  std::expected<std::string, std::string> text(std::string_view question) override {
    zv::core::standard_error() << question << ": " << std::flush;
    return answer();
  }
  std::expected<std::uint64_t, std::string> number(std::string_view question, std::uint64_t def) override {
    zv::core::standard_error() << question << " (" << def << "): " << std::flush;
    auto line = answer();
    if (!line) return std::unexpected(line.error());
    const std::string_view t = zv::core::trim(*line);
    if (t.empty()) return def;
    std::uint64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return std::unexpected("not a whole number: " + *line);
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  }

 private:
  std::expected<std::string, std::string> answer() {
    auto line = zv::platform::console::read_input_line(stop_);
    if (!line) return std::unexpected(std::string("no answer: input ended"));
    return std::move(*line);
  }
  std::stop_token stop_;
};

}  // namespace

void print_frames(VoiceIo& io, const std::vector<zv::gamepad::RawReportStep>& frames) {
  std::string lines;
  for (std::size_t i = 0; i < frames.size(); ++i)
    lines += '#' + std::to_string(i) + ": " + frames[i].report_hex +
             " delay_after=" + std::to_string(frames[i].delay_after_ms) +
             "ms release=" + (frames[i].release ? "true" : "false") + '\n';
  print(io, lines);
}

std::vector<std::string> collect_trimmed_words(std::string_view text) { return zv::core::split_trimmed_strings(text); }

Outcome voice_phrase(const Words& args, VoiceModeState& state, VoiceIo& io) {
  if (args.size() != 3 || (args[0] != "add" && args[0] != "remove"))
    return std::unexpected(
        std::string("usage: voice phrase add <command-id> <keyword> | voice phrase remove <command-id> <keyword>"));
  if (!state.on()) return std::unexpected(std::string(voice_off_text));
  const bool add = args[0] == "add";
  auto edited = add ? state.profile->add_phrase(args[1], args[2]) : state.profile->remove_phrase(args[1], args[2]);
  if (!edited) return std::unexpected(edited.error().message());
  if (auto s = save(state); !s) return s;
  info(io, add ? "Added phrase '" + args[2] + "' -> " + args[1] : "Removed phrase '" + args[2] + "' from " + args[1]);
  return {};
}

Outcome voice_sources(VoiceIo& io) {
  auto backend = io.audio ? io.audio : zv::platform::audio::make_alsa_backend();
  auto rows = audio::list_input_sources(*backend);
  if (!rows) return std::unexpected(rows.error().message());
  if (rows->empty()) {
    warn(io, "No input devices found.");
    return {};
  }
  std::string lines;
  for (const auto& r : *rows) lines += (r.is_default ? "* " : "  ") + r.id + ' ' + r.name + '\n';
  print(io, lines);
  return {};
}

Outcome voice_source(const Words& args, VoiceModeState& state, VoiceIo& io) {
  if (args.size() == 1 && args[0] == "list") return voice_sources(io);
  if (args.size() == 2 && args[0] == "use") {
    if (!state.on()) return std::unexpected(std::string(voice_off_text));
    state.profile->audio.source = args[1];
    if (auto s = save(state); !s) return s;
    info(io, "Voice audio source set to " + args[1]);
    return {};
  }
  return std::unexpected(std::string("usage: voice source list | voice source use <id|default>"));
}

Outcome voice_show(const std::string& id, VoiceModeState& state, VoiceIo& io) {
  if (!state.on()) return std::unexpected(std::string(voice_off_text));
  const auto* command = state.profile->find_command(id);
  if (!command) return std::unexpected("voice command not found: " + id);
  auto text = profile::command_to_pretty_json(*command);
  if (!text) return std::unexpected(text.error().message());
  print_json(io, *text);
  return {};
}

Outcome voice_mappings(VoiceModeState& state, VoiceIo& io) {
  if (!state.on()) return std::unexpected(std::string(voice_off_text));
  for (const auto& m : state.profile->mappings()) {
    std::string phrases;
    for (const auto& p : m.phrases) phrases += (phrases.empty() ? "" : ", ") + p;
    print(io, m.id + " [" + phrases + "] cooldown=" + std::to_string(m.cooldown_ms.value_or(0)) + "ms\n");
    print_json(io, pretty(m.macro));
  }
  return {};
}

Outcome voice_keywords(VoiceModeState& state, VoiceIo& io) {
  if (!state.on()) return std::unexpected(std::string(voice_off_text));
  std::string lines;
  for (const auto& e : state.profile->phrase_index()) lines += e.phrase + " -> " + e.command_id + '\n';
  print(io, lines);
  return {};
}

asio::awaitable<Outcome> voice_bind(std::string id, VoiceModeState& state, VoiceIo& io) {
  if (!state.on()) co_return std::unexpected(std::string(voice_off_text));
  struct Answers {
    std::string keywords, buttons;
    std::uint64_t hold_ms = 90, cooldown_ms = 300;
  };
  // Asked on the blocking pool, racing the line's stop: Ctrl+C ends the questions and leaves no
  // read behind that would take the session's next line.
  auto ask = [given = io.prompter](std::stop_token stop) -> std::expected<Answers, std::string> {
    auto prompter = given ? given : terminal_prompter(std::move(stop));
    Answers a;
    auto k = prompter->text("keyword(s), comma-separated");
    if (!k) return std::unexpected(k.error());
    auto b = prompter->text("buttons, comma-separated");
    if (!b) return std::unexpected(b.error());
    auto h = prompter->number("hold_ms", 90);
    if (!h) return std::unexpected(h.error());
    auto c = prompter->number("cooldown_ms", 300);
    if (!c) return std::unexpected(c.error());
    return Answers{*k, *b, *h, *c};
  };
  auto answered = co_await zv::core::run_blocking(std::move(ask));
  if (!answered) co_return std::unexpected(std::string("prompt failed"));
  if (!*answered) co_return std::unexpected(answered->error());
  const Answers& a = **answered;
  profile::VoiceCommand command;
  command.id = id;
  command.phrases = collect_trimmed_words(a.keywords);
  command.threshold = 0.62f;
  command.cooldown_ms = a.cooldown_ms;
  command.macro.id = id;
  command.macro.cooldown_ms = a.cooldown_ms;
  command.macro.steps.push_back(
      zv::gamepad::MacroStep{zv::gamepad::Press{collect_trimmed_words(a.buttons), std::nullopt, a.hold_ms}});
  auto upserted = state.profile->upsert_command(std::move(command));
  if (!upserted) co_return std::unexpected(upserted.error().message());
  if (auto s = save(state); !s) co_return s;
  info(io, "Saved voice binding '" + id + "' to " + zv::platform::folders::display(*state.profile_path));
  co_return Outcome{};
}

Outcome voice_test(const std::string& keyword, VoiceModeState& state, VoiceIo& io) {
  if (!state.on()) return std::unexpected(std::string(voice_off_text));
  const auto* command = state.profile->find_command_by_phrase(keyword);
  if (!command) return std::unexpected("no command matches phrase '" + keyword + "'");
  auto frames = command->macro.render(state.profile->device_mode);
  if (!frames) return std::unexpected(frames.error().message());
  info(io, "phrase '" + keyword + "' -> command '" + command->id + "' (" + std::to_string(frames->size()) +
               " frame(s), no HID sent)");
  print_frames(io, *frames);
  return {};
}

}  // namespace detail

std::shared_ptr<Prompter> terminal_prompter(std::stop_token stop) {
  return std::make_shared<detail::TerminalPrompter>(std::move(stop));
}

}  // namespace zv::voice::session
