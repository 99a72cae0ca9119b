// Typed HID input: each command sends its report, holds it and releases it, so that nothing
// stays pressed after the command.
#include <charconv>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/ble/hid_reports.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

#include "local_commands.hpp"
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace hr = zv::ble::hid_reports;
namespace pw = zv::ble::peripheral_host;
using std::chrono::milliseconds;

asio::awaitable<Done> send(const LocalSession& s, core::Bytes report, DeviceMode mode) {
  auto r = co_await pw::notify_hid_report(s.peripheral, std::move(report), mode);
  if (!r) co_return fail(r.error().message());
  co_return Done{};
}

// Press, hold, release.
asio::awaitable<Done> tap(const LocalSession& s, core::Bytes press, milliseconds hold, core::Bytes release,
                          DeviceMode mode) {
  auto sent = co_await send(s, std::move(press), mode);
  if (!sent) co_return sent;
  co_await core::sleep_for(hold);
  co_return co_await send(s, std::move(release), mode);
}

bool mode_guard(const LocalSession& s, DeviceMode required, std::string_view warning) {
  if (s.mode == required) return true;
  output::warn(warning);
  return false;
}

// A keyboard report with no key down.
constexpr std::size_t kbm_report_size = 12;

asio::awaitable<Done> kbm_tap(const LocalSession& s, const hr::KbmReportInput& in, milliseconds hold) {
  auto report = hr::build_key_report(in);
  if (!report) co_return fail(report.error().message());
  core::Bytes release(kbm_report_size, 0);
  co_return co_await tap(s, bytes_of(*report), hold, std::move(release), DeviceMode::Kbm);
}

}  // namespace

asio::awaitable<Done> run_hid_command(std::string_view command, std::string_view line, WordCursor& words,
                                      LocalSession& s) {
  if (command == "key") {
    if (!mode_guard(s, DeviceMode::Kbm, "key only works in kbm mode. Use: mode kbm")) co_return Done{};
    auto keys = core::split_trimmed_strings(words.next().value_or(""));
    if (keys.empty()) co_return warned("usage: key <keys> [mods]");
    hr::KbmReportInput in;
    for (auto& k : keys) in.keys.emplace_back(hr::KeyInput::Name{std::move(k)});
    in.modifiers = core::split_trimmed_strings(words.next().value_or(""));
    auto r = co_await kbm_tap(s, in, milliseconds(60));
    if (!r) co_return r;
    output::print_dim_str("sent key");
    co_return Done{};
  }
  if (command == "text") {
    if (!mode_guard(s, DeviceMode::Kbm, "text only works in kbm mode. Use: mode kbm")) co_return Done{};
    // Everything after the first white-space character that follows the command word.
    std::string_view rest = core::trim_start(line);
    std::size_t pos = 0;
    while (pos < rest.size()) {
      const std::size_t at = pos;
      auto c = core::next_char(rest, pos);
      if (c && core::is_whitespace(*c)) {
        rest = rest.substr(pos);
        pos = std::string_view::npos;
        break;
      }
      (void)at;
    }
    if (pos != std::string_view::npos) rest = {};
    for (const auto& report : hr::text_to_key_reports(rest)) {
      auto sent = co_await send(s, bytes_of(report), DeviceMode::Kbm);
      if (!sent) co_return sent;
      co_await core::sleep_for(milliseconds(40));
    }
    std::size_t chars = 0;
    for (std::size_t p = 0; core::next_char(rest, p);) ++chars;
    output::print_dim_str(fmt::format("typed {} chars", chars));
    co_return Done{};
  }
  if (command == "mouse") {
    if (!mode_guard(s, DeviceMode::Kbm, "mouse only works in kbm mode")) co_return Done{};
    const auto action = words.next();
    hr::KbmReportInput in;
    std::string done_line;
    if (action == "move") {
      in.mouse_dx = parse_number<std::int32_t>(words.next()).value_or(0);
      in.mouse_dy = parse_number<std::int32_t>(words.next()).value_or(0);
      done_line = fmt::format("mouse move dx={} dy={}", in.mouse_dx, in.mouse_dy);
    } else if (action == "click") {
      const std::string button = core::to_ascii_lowercase(words.next().value_or("left"));
      in.mouse_button = button == "right" ? 2 : button == "middle" ? 4 : 1;
      done_line = fmt::format("{} click", button);
    } else if (action == "scroll") {
      in.mouse_scroll = parse_number<std::int32_t>(words.next()).value_or(0);
      done_line = fmt::format("scroll {}", in.mouse_scroll);
    } else {
      co_return warned("usage: mouse <move <dx> <dy> | click [left|right|middle] | scroll <n>>");
    }
    auto r = co_await kbm_tap(s, in, milliseconds(40));
    if (!r) co_return r;
    output::print_dim_str(done_line);
    co_return Done{};
  }
  if (command == "nspro") {
    if (!mode_guard(s, DeviceMode::NsPro, "nspro only works in nspro mode. Use: mode nspro")) co_return Done{};
    const auto w = words.next();
    if (!w || w->empty()) co_return warned("usage: nspro <button|dpad:direction [hold-ms]|stick lx ly [hold-ms]>");
    const std::string word(*w);
    const std::string lower = core::to_ascii_lowercase(word);
    const auto neutral = bytes_of(hr::default_nspro_report());
    if (lower == "stick" || lower == "lstick" || lower == "leftstick" || lower == "rstick" || lower == "rightstick") {
      const bool left = lower == "stick" || lower == "lstick" || lower == "leftstick";
      const auto x = parse_number<std::int32_t>(words.next()).value_or(128);
      const auto y = parse_number<std::int32_t>(words.next()).value_or(128);
      const auto hold = parse_number<std::uint64_t>(words.next()).value_or(120);
      hr::NsProReportInput in;
      (left ? in.lx : in.rx) = x;
      (left ? in.ly : in.ry) = y;
      auto report = hr::encode_nspro_report(in);
      if (!report) co_return fail(report.error().message());
      auto r = co_await tap(s, bytes_of(*report), milliseconds(hold), neutral, DeviceMode::NsPro);
      if (!r) co_return r;
      co_await core::sleep_for(milliseconds(24));
      output::print_dim_str(fmt::format("nspro {}stick x={} y={}", left ? 'l' : 'r', x, y));
      co_return Done{};
    }
    hr::NsProReportInput in;
    if (word.starts_with("dpad:")) {
      static constexpr std::string_view dirs[] = {"up",   "upright",  "right", "downright",
                                                  "down", "downleft", "left",  "upleft"};
      const std::string dir = core::to_ascii_lowercase(std::string_view(word).substr(5));
      auto it = std::find(std::begin(dirs), std::end(dirs), dir);
      if (it == std::end(dirs))
        co_return warned("invalid dpad direction. Use: up,upright,right,downright,down,downleft,left,upleft");
      in.hat = static_cast<std::uint8_t>(it - std::begin(dirs));
    } else {
      in.buttons = {word};
    }
    const auto hold = parse_number<std::uint64_t>(words.next()).value_or(150);
    auto report = hr::encode_nspro_report(in);
    if (!report) co_return fail(report.error().message());
    auto r = co_await tap(s, bytes_of(*report), milliseconds(hold), neutral, DeviceMode::NsPro);
    if (!r) co_return r;
    co_await core::sleep_for(milliseconds(24));
    output::print_dim_str(fmt::format("nspro {} hold={}ms", word, hold));
    co_return Done{};
  }
  // xbox
  if (!mode_guard(s, DeviceMode::Xbox360, "xbox only works in xbox360 mode. Use: mode xbox360")) co_return Done{};
  const auto w = words.next();
  if (!w || w->empty()) co_return warned("usage: xbox <button|stick lx ly [hold-ms]>");
  const std::string word(*w);
  const auto neutral = bytes_of(hr::default_xbox_report());
  hr::XboxReportInput in;
  if (core::to_ascii_lowercase(word) == "stick") {
    in.lx = parse_number<std::int32_t>(words.next()).value_or(0);
    in.ly = parse_number<std::int32_t>(words.next()).value_or(0);
    const auto hold = parse_number<std::uint64_t>(words.next()).value_or(120);
    auto report = hr::encode_xbox_report(in);
    if (!report) co_return fail(report.error().message());
    auto r = co_await tap(s, bytes_of(*report), milliseconds(hold), neutral, DeviceMode::Xbox360);
    if (!r) co_return r;
    output::print_dim_str(fmt::format("xbox stick lx={} ly={}", in.lx, in.ly));
    co_return Done{};
  }
  in.buttons = {word};
  auto report = hr::encode_xbox_report(in);
  if (!report) co_return fail(report.error().message());
  auto r = co_await tap(s, bytes_of(*report), milliseconds(80), neutral, DeviceMode::Xbox360);
  if (!r) co_return r;
  output::print_dim_str(fmt::format("xbox {}", word));
  co_return Done{};
}

}  // namespace zv::cli::commands::ble::session
