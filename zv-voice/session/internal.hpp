#pragma once
// What the voice sub-commands share inside this target.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/voice/session.hpp>

namespace zv::voice::session::detail {

using Words = std::vector<std::string>;
using Outcome = std::expected<void, std::string>;

// The only ways to the session's streams (io.out and io.err; standard output and standard
// error when null). Lines are text for a person and much of them comes from outside (a
// profile's names, phrases and command ids, a model's name or path, a recogniser's transcript,
// file names): print and print_err pass the text through zv::core::terminal_text, so that only
// the program's own styles reach the terminal as escapes. JSON goes out exactly as its writer
// made it: a program may read it, and the writer has escaped its control characters already.
// Each writes the text as given (line feeds included) and flushes.
void print(VoiceIo& io, std::string_view text);
void print_err(VoiceIo& io, std::string_view text);
// The JSON text and a line feed on standard output.
void print_json(VoiceIo& io, std::string_view json_text);
// "ℹ" in cyan, a blank and the text on standard output.
void info(VoiceIo& io, std::string_view text);
// "!" in yellow, a blank and the text on standard error.
void warn(VoiceIo& io, std::string_view text);
// The text dimmed on standard output.
void dim(VoiceIo& io, std::string_view text);
std::string pretty(const nlohmann::json& value);
// "#<i>: <report_hex> delay_after=<ms>ms release=<flag>" per frame.
void print_frames(VoiceIo& io, const std::vector<zv::gamepad::RawReportStep>& frames);

// io.daemon, or an error when the session handed no way to the daemon.
asio::awaitable<std::expected<nlohmann::json, std::string>> call_daemon(VoiceIo& io, std::string method,
                                                                        std::optional<nlohmann::json> params,
                                                                        std::chrono::milliseconds limit);

inline constexpr std::string_view voice_off_text = "voice mode is off; run `voice on` first";

// Option words: "--name value" or "--name=value". Returns true when `words[i]` is the option
// (advancing i past its value), an error when its value is missing.
std::expected<bool, std::string> take_option(const Words& words, std::size_t& i, std::string_view name,
                                             std::string_view missing_text, std::string& value);

Outcome voice_phrase(const Words& args, VoiceModeState& state, VoiceIo& io);
Outcome voice_source(const Words& args, VoiceModeState& state, VoiceIo& io);
Outcome voice_sources(VoiceIo& io);
Outcome voice_show(const std::string& id, VoiceModeState& state, VoiceIo& io);
Outcome voice_mappings(VoiceModeState& state, VoiceIo& io);
Outcome voice_keywords(VoiceModeState& state, VoiceIo& io);
asio::awaitable<Outcome> voice_bind(std::string id, VoiceModeState& state, VoiceIo& io);
Outcome voice_test(const std::string& keyword, VoiceModeState& state, VoiceIo& io);
std::vector<std::string> collect_trimmed_words(std::string_view text);

asio::awaitable<Outcome> feed_file(Words args, zv::ble::DeviceMode mode, VoiceIo& io);

asio::awaitable<Outcome> voice_model(Words args, VoiceIo& io);
asio::awaitable<Outcome> voice_keywords_prepare(Words args, VoiceIo& io);

}  // namespace zv::voice::session::detail
