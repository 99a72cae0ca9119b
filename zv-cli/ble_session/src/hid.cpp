// Typed HID input of the local session: each line sends its report, holds it and releases it,
// so that nothing stays pressed after the line.
#include <fmt/format.h>

#include <zv/ble/hid_reports.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/unicode.hpp>

#include "hid_commands.hpp"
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

// A keyboard report with no key down.
constexpr std::size_t kbm_report_size = 12;

asio::awaitable<Done> kbm_tap(const LocalSession& s, const hr::KbmReportInput& in, milliseconds hold) {
  auto report = hr::build_key_report(in);
  if (!report) co_return fail(report.error().message());
  core::Bytes release(kbm_report_size, 0);
  co_return co_await tap(s, bytes_of(*report), hold, std::move(release), DeviceMode::Kbm);
}

asio::awaitable<Done> key_line(std::string_view, WordCursor& words, LocalSession& s) {
  auto line = read_key(words.rest(), SessionKind::local);
  if (!line) co_return warned(line.error());
  hr::KbmReportInput in;
  for (const auto& k : line->keys) in.keys.emplace_back(hr::KeyInput::Name{k});
  in.modifiers = line->modifiers;
  auto r = co_await kbm_tap(s, in, milliseconds(60));
  if (!r) co_return r;
  app::output::print_dim_str("sent key");
  co_return Done{};
}

asio::awaitable<Done> text_line(std::string_view typed, WordCursor&, LocalSession& s) {
  const auto line = read_text(typed);
  for (const auto& report : hr::text_to_key_reports(line.text)) {
    auto sent = co_await send(s, bytes_of(report), DeviceMode::Kbm);
    if (!sent) co_return sent;
    co_await core::sleep_for(milliseconds(40));
  }
  std::size_t chars = 0;
  for (std::size_t p = 0; core::next_char(line.text, p);) ++chars;
  app::output::print_dim_str(fmt::format("typed {} chars", chars));
  co_return Done{};
}

asio::awaitable<Done> mouse_line(std::string_view, WordCursor& words, LocalSession& s) {
  auto line = read_mouse(words.rest());
  if (!line) co_return warned(line.error());
  hr::KbmReportInput in;
  std::string done_line;
  switch (line->action) {
    case MouseLine::Action::move:
      in.mouse_dx = line->dx;
      in.mouse_dy = line->dy;
      done_line = fmt::format("mouse move dx={} dy={}", line->dx, line->dy);
      break;
    case MouseLine::Action::click:
      in.mouse_button = mouse_button_mask(line->button);
      done_line = fmt::format("{} click", line->button);
      break;
    case MouseLine::Action::scroll:
      in.mouse_scroll = line->wheel;
      done_line = fmt::format("scroll {}", line->wheel);
      break;
  }
  auto r = co_await kbm_tap(s, in, milliseconds(40));
  if (!r) co_return r;
  app::output::print_dim_str(done_line);
  co_return Done{};
}

asio::awaitable<Done> nspro_line(std::string_view, WordCursor& words, LocalSession& s) {
  auto line = read_nspro(words.rest(), SessionKind::local);
  if (!line) co_return warned(line.error());
  hr::NsProReportInput in;
  switch (line->kind) {
    case NsproLine::Kind::stick:
      (line->left_stick ? in.lx : in.rx) = line->x;
      (line->left_stick ? in.ly : in.ry) = line->y;
      break;
    case NsproLine::Kind::dpad:
      in.hat = line->dpad;
      break;
    case NsproLine::Kind::button:
      in.buttons = {line->word};
      break;
  }
  auto report = hr::encode_nspro_report(in);
  if (!report) co_return fail(report.error().message());
  auto r = co_await tap(s, bytes_of(*report), milliseconds(line->hold_ms), bytes_of(hr::default_nspro_report()),
                        DeviceMode::NsPro);
  if (!r) co_return r;
  co_await core::sleep_for(milliseconds(24));
  if (line->kind == NsproLine::Kind::stick)
    app::output::print_dim_str(fmt::format("nspro {}stick x={} y={}", line->left_stick ? 'l' : 'r', line->x, line->y));
  else
    app::output::print_dim_str(fmt::format("nspro {} hold={}ms", line->word, line->hold_ms));
  co_return Done{};
}

asio::awaitable<Done> xbox_line(std::string_view, WordCursor& words, LocalSession& s) {
  auto line = read_xbox(words.rest(), SessionKind::local);
  if (!line) co_return warned(line.error());
  hr::XboxReportInput in;
  if (line->kind == XboxLine::Kind::stick) {
    in.lx = line->lx;
    in.ly = line->ly;
  } else {
    in.buttons = {line->word};
  }
  auto report = hr::encode_xbox_report(in);
  if (!report) co_return fail(report.error().message());
  auto r = co_await tap(s, bytes_of(*report), milliseconds(line->hold_ms), bytes_of(hr::default_xbox_report()),
                        DeviceMode::Xbox360);
  if (!r) co_return r;
  if (line->kind == XboxLine::Kind::stick)
    app::output::print_dim_str(fmt::format("xbox stick lx={} ly={}", line->lx, line->ly));
  else
    app::output::print_dim_str(fmt::format("xbox {}", line->word));
  co_return Done{};
}

constexpr HidRow<LocalSession> local_hid_rows[] = {
    {"key", key_line}, {"text", text_line}, {"mouse", mouse_line}, {"nspro", nspro_line}, {"xbox", xbox_line},
};

}  // namespace

asio::awaitable<Done> run_hid_command(std::string_view command, std::string_view line, WordCursor& words,
                                      LocalSession& s) {
  return run_hid_row(local_hid_rows, command, line, words, s);
}

}  // namespace zv::cli::commands::ble::session
