#include <zv/cli/ble_session/monitor_view.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_session/monitor.hpp>
#include <zv/cli/ble_session/screen.hpp>
#include <zv/cli/ble_session/session_log.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/async.hpp>

namespace zv::cli::commands::ble::session {
namespace term = platform::terminal;
using protocol::jc2::Jc2InputState;

namespace {
std::string_view panel_side_name(std::uint8_t side) { return side == 0 ? "left" : side == 1 ? "right" : "unknown"; }
}  // namespace

void Jc2MonitorState::on_frame(const Jc2InputState& s) {
  ++frames;
  last_frame = std::chrono::steady_clock::now();
  bool any = false;
  for (auto v : s.accel) any |= v != 0;
  for (auto v : s.gyro) any |= v != 0;
  if (any)
    zero_imu_streak = 0;
  else if (zero_imu_streak < 65535)
    ++zero_imu_streak;
  if (s.side == 0 || s.side == 1) {
    (s.side == 0 ? left : right) = s;
    status = "streaming";
  } else {
    status = fmt::format("received {} frame; cannot place it in left/right panel", panel_side_name(s.side));
  }
}

void Jc2MonitorState::on_lagged(std::uint64_t n) {
  skipped += n;
  status = fmt::format("receiver lagged, skipped {} frame(s)", n);
}

std::vector<std::string> render_jc2_panel(const std::optional<Jc2InputState>& s) {
  if (!s) return {"waiting for first frame"};
  return {fmt::format("seq        : {}", s->seq),
          fmt::format("buttons    : 0x{:06x}", s->buttons),
          fmt::format("pressed    : {}", format_pressed_buttons(s->buttons, s->side)),
          fmt::format("stick      : x={} y={}", s->stick_x, s->stick_y),
          fmt::format("trigger    : l={} r={}", s->trigger_l, s->trigger_r),
          fmt::format("accel      : x={} y={} z={}", s->accel[0], s->accel[1], s->accel[2]),
          fmt::format("gyro       : x={} y={} z={}", s->gyro[0], s->gyro[1], s->gyro[2])};
}

std::vector<std::string> draw_jc2_monitor(const Jc2MonitorState& st, term::Size size,
                                          std::chrono::steady_clock::time_point now) {
  const std::size_t width = size.cols;
  const std::size_t middle = std::max<std::size_t>(10, size.rows > 8 ? size.rows - 8u : 0u);
  std::vector<std::string> rows = screen::box("", {"JC2 Monitor"}, width, 3, true);
  const std::size_t left_w = width / 2, right_w = width - width / 2;
  auto l =
      screen::box("Left JoyCon2", screen::wrap(render_jc2_panel(st.left), left_w > 2 ? left_w - 2 : 0), left_w, middle);
  auto r = screen::box("Right JoyCon2", screen::wrap(render_jc2_panel(st.right), right_w > 2 ? right_w - 2 : 0),
                       right_w, middle);
  for (std::size_t i = 0; i < l.size() && i < r.size(); ++i) rows.push_back(l[i] + r[i]);
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(now - st.started).count();
  std::string last = "never";
  if (st.last_frame)
    last =
        fmt::format("{} ms ago", std::chrono::duration_cast<std::chrono::milliseconds>(now - *st.last_frame).count());
  std::vector<std::string> stream{
      fmt::format("status={} frames={} skipped={} uptime={}s last={}", st.status, st.frames, st.skipped, uptime, last),
      "q / Esc / Ctrl+C exits and disables passthrough"};
  if (st.zero_imu_streak >= 30) stream.emplace_back("IMU values are all zero; run `jc2 imu on`");
  for (auto& row : screen::box("Stream", stream, width, 5)) rows.push_back(std::move(row));
  return rows;
}

asio::awaitable<std::expected<void, std::string>> run_jc2_monitor_tui(core::BroadcastReceiver<core::Bytes>& frames) {
  using R = std::expected<void, std::string>;
  if (auto r = term::enter_raw_mode(); !r) co_return R(std::unexpected(r.error()));
  if (auto r = term::enter_alternate_screen(); !r) {
    term::restore_terminal();
    co_return R(std::unexpected(r.error()));
  }
  Jc2MonitorState st;
  screen::Screen scr;
  std::uint64_t printed = console_writes();
  R result{};
  for (bool done = false; !done;) {
    for (;;) {
      auto f = frames.try_recv();
      if (!f) {
        if (f.error().kind == core::BroadcastError::Kind::empty) break;
        if (f.error().kind == core::BroadcastError::Kind::lagged) {
          st.on_lagged(f.error().skipped);
          continue;
        }
        result = std::unexpected(std::string("INFO_RX channel closed"));
        done = true;
        break;
      }
      auto s = decode_input_state_frame(*f);
      if (!s) {
        result = std::unexpected(s.error());
        done = true;
        break;
      }
      if (*s) st.on_frame(**s);
    }
    if (done) break;
    // The session's background printers wrote over the view: the frame is drawn whole.
    if (const auto now = console_writes(); now != printed) {
      printed = now;
      scr.invalidate();
    }
    term::write_out(scr.update(draw_jc2_monitor(st, term::window_size(), std::chrono::steady_clock::now())));
    auto poll = [] { return term::read_key(std::chrono::milliseconds(80)); };
    auto key = co_await core::run_blocking(std::move(poll));
    if (!key || !*key) {
      result = std::unexpected(!key ? key.error().message() : key->error());
      break;
    }
    if (!**key) continue;
    const auto& k = ***key;
    if ((k.kind == term::Key::Kind::character && !k.ctrl && k.ch == 'q') || k.kind == term::Key::Kind::escape ||
        (k.kind == term::Key::Kind::character && k.ctrl && (k.ch == 'c')))
      break;
  }
  term::restore_terminal();
  co_return result;
}

}  // namespace zv::cli::commands::ble::session
