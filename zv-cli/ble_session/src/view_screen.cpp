#include <zv/cli/ble_session/view.hpp>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include <zv/ble/constants.hpp>
#include <zv/cli/ble_session/describe.hpp>
#include <zv/cli/ble_session/feeds.hpp>
#include <zv/cli/ble_session/screen.hpp>
#include <zv/core/async.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::cli::commands::ble::session {
namespace constants = zv::ble::constants;
namespace oi = zv::protocol::ondrel_info;
namespace term = platform::terminal;
using Key = term::Key;
using core::BroadcastError;

KeyEffect handle_view_key(ViewLoop& loop, const Key& key) {
  KeyEffect effect;
  if (loop.command_mode) {
    switch (key.kind) {
      case Key::Kind::character:
        if (!key.ctrl) core::append_utf8(loop.buffer, key.ch);
        break;
      case Key::Kind::backspace:
        if (!loop.buffer.empty()) loop.buffer.resize(core::floor_char_boundary(loop.buffer, loop.buffer.size() - 1));
        break;
      case Key::Kind::escape:
        loop.command_mode = false;
        loop.buffer.clear();
        break;
      case Key::Kind::enter: {
        std::string command(core::trim(loop.buffer));
        loop.command_mode = false;
        loop.buffer.clear();
        if (!command.empty()) effect.run = std::move(command);
        break;
      }
      default:
        break;
    }
    return effect;
  }
  if (key.kind == Key::Kind::tab)
    loop.tab = (loop.tab + 1) % 5;
  else if (key.kind == Key::Kind::back_tab)
    loop.tab = (loop.tab + 4) % 5;
  else if (key.kind == Key::Kind::f1)
    loop.tab = 4;
  else if (key.kind == Key::Kind::character && !key.ctrl && !key.alt) {
    auto prompt = [&](std::string prefix) {
      loop.command_mode = true;
      loop.buffer = std::move(prefix);
    };
    switch (key.ch) {
      case '?':
        loop.tab = 4;
        break;
      case ':':
        prompt("");
        break;
      case 'l':
        prompt("jc2 left ");
        break;
      case 'R':
        prompt("jc2 right ");
        break;
      case 'b':
        prompt("jc2 both ");
        break;
      case 'd':
        prompt("dfu flash ");
        break;
      case 's':
        effect.run = "status";
        break;
      case '1':
        effect.run = "mode kbm";
        break;
      case '2':
        effect.run = "mode nspro";
        break;
      case '3':
        effect.run = "mode xbox360";
        break;
      case 'h':
        effect.run = "handshake";
        break;
      case 'r':
        effect.run = "reboot dfu";
        break;
      case 'q':
        effect.quit = true;
        break;
      default:
        break;
    }
  }
  return effect;
}

std::vector<std::string> draw_session_view(const SessionViewState& st, const ViewLoop& loop, term::Size size) {
  const std::size_t width = size.cols;
  const std::size_t content_rows = std::max<std::size_t>(6, size.rows > 6 ? size.rows - 6u : 0u);
  std::vector<std::string> rows;
  // The tab strip.
  std::string strip;
  for (int i = 0; i < 5; ++i) {
    if (i) strip += "│";
    const std::string title = fmt::format(" {} ", view_tab_titles[i]);
    strip += i == loop.tab ? "\x1b[1;33m" + title + "\x1b[0m" : title;
  }
  for (auto& r : screen::box("Zentravoke BLE Session", {strip}, width, 3)) rows.push_back(std::move(r));
  // The content of the tab.
  std::vector<std::string> body;
  switch (loop.tab) {
    case 0:
      body = {"Device ID       : " + st.device_id.value_or("?"),
              "Advertised UUID : " + st.advertised_uuid,
              "Mode            : " + std::string(zv::ble::device_mode_name(st.mode)),
              fmt::format("INFO_TX sub     : {}", st.info_tx_subscribed),
              fmt::format("HID sub         : {}", st.hid_subscribed),
              "Last RX         : " + st.last_rx,
              "Last TX         : " + st.last_tx,
              "Last ACK        : " + st.last_ack};
      break;
    case 1:
      for (std::size_t i = 0; i < 20 && i < st.log.size(); ++i) body.push_back(st.log[st.log.size() - 1 - i]);
      break;
    case 2:
      body = {"JC2 status: " + st.jc2_status, "Commands: jc2 left on|off, jc2 right on|off, jc2 both on|off",
              "More: jc2 status, jc2 detail, jc2 mapping, jc2 button a space"};
      break;
    case 3:
      body = {"DFU status: " + st.dfu_status, "Commands: dfu image-info <file>, dfu state <target>, dfu reset <target>",
              "Flash: dfu flash <file> [target] [--test] [--confirm] [--reset]"};
      break;
    default:
      body = {"?/F1 help | Tab switch tabs | : command | q quit",
              "s status | h handshake | r DFU reboot request | d DFU flash prompt",
              "1/2/3 mode kbm/nspro/xbox360 | l/R/b JC2 left/right/both prompt",
              "TUI is opt-in only. REPL, batch, JSON, and non-TTY remain script friendly."};
      break;
  }
  for (auto& r : screen::box("", screen::wrap(body, width > 2 ? width - 2 : 0), width, content_rows))
    rows.push_back(std::move(r));
  // The command line.
  const std::string line = loop.command_mode ? ":" + loop.buffer : loop.status;
  for (auto& r : screen::box("Command", {line}, width, 3)) rows.push_back(std::move(r));
  return rows;
}

namespace {

asio::awaitable<void> feed_view_jc2_family(PeripheralHandle peripheral, std::shared_ptr<SharedViewState> view,
                                           std::string side) {
  auto line = co_await query_jc2_family(std::move(peripheral), std::move(side));
  std::lock_guard lk(view->log.m);
  view->state.jc2_status = line;
  view->log.append_locked(line);
}

}  // namespace

asio::awaitable<void> feed_view_info_rx(core::BroadcastReceiver<core::Bytes> frames, PeripheralHandle peripheral,
                                        std::shared_ptr<SharedViewState> view,
                                        std::shared_ptr<TaskGroup> family_tasks) {
  IdentityPushState identity;
  for (;;) {
    auto frame = co_await frames.recv();
    if (!frame) {
      if (frame.error().kind != BroadcastError::Kind::lagged) co_return;
      std::lock_guard lk(view->log.m);
      view->log.append_locked(fmt::format("(INFO_RX feed fell behind; {} frame(s) not shown)", frame.error().skipped));
      continue;
    }
    const auto f = zv::ble::ondrel::decode_info_frame(*frame);
    if (f.frame_type == oi::JC2_INPUT_STATE) continue;
    const auto line = describe_info_frame("INFO_RX", *frame);
    {
      std::lock_guard lk(view->log.m);
      auto& st = view->state;
      st.last_rx = line;
      if (f.frame_type == oi::DEVICE_TYPE_WRITE_ACK || f.frame_type == oi::DFU_ACK ||
          f.frame_type == oi::JC2_CONTROL_ACK || f.frame_type == oi::JC2_MAPPING_WRITE_ACK)
        st.last_ack = line;
      if (f.frame_type == oi::JC2_CONTROL_ACK)
        if (const auto ack = oi::Jc2ControlAck::parse(f.payload))
          st.jc2_status = fmt::format("ack status=0x{:02x} sub=0x{:02x}", ack->status, ack->sub);
      view->log.append_locked(line);
      if (auto summary = track_identity_push(identity, *frame)) {
        view->log.append_locked(*summary);
        st.last_ack = *summary;
      }
    }
    if (auto side = jc2_connected_side_of(*frame))
      family_tasks->spawn(feed_view_jc2_family(peripheral, view, std::move(*side)));
  }
}

namespace {

// The view's subscription flags from the set of subscribed characteristics.
void set_subscription_flags(SessionViewState& st, const std::set<core::Uuid>& subscribed) {
  st.info_tx_subscribed = subscribed.contains(constants::info_tx_char_uuid());
  st.hid_subscribed = subscribed.contains(constants::kbm_report_char_uuid()) ||
                      subscribed.contains(constants::nspro_report_char_uuid()) ||
                      subscribed.contains(constants::xbox_report_char_uuid());
}

}  // namespace

asio::awaitable<void> feed_view_peripheral_events(core::BroadcastReceiver<PeripheralEvent> events,
                                                  PeripheralHandle peripheral, SubscriptionTracker tracker,
                                                  std::shared_ptr<SharedViewState> view) {
  for (;;) {
    auto ev = co_await events.recv();
    if (!ev) {
      if (ev.error().kind != BroadcastError::Kind::lagged) co_return;
      // The lost events may have been connection changes: take the subscriptions as they are now.
      auto now = subscribed_now(peripheral);
      std::lock_guard lk(view->log.m);
      view->log.append_locked(fmt::format("[state] event feed fell behind; {} event(s) not shown", ev.error().skipped));
      set_subscription_flags(view->state, now);
      if (auto text = resync_subscription_state(tracker, std::move(now))) view->log.append_locked("[state] " + *text);
      continue;
    }
    std::lock_guard lk(view->log.m);
    auto& st = view->state;
    if (auto* sub = std::get_if<PeripheralEvent::Subscription>(&ev->event)) {
      if (auto text = track_subscription_state(tracker, sub->uuid, sub->subscribed))
        view->log.append_locked("[state] " + *text);
      if (sub->uuid == constants::info_tx_char_uuid())
        st.info_tx_subscribed = sub->subscribed;
      else if (sub->uuid == constants::kbm_report_char_uuid() || sub->uuid == constants::nspro_report_char_uuid() ||
               sub->uuid == constants::xbox_report_char_uuid())
        st.hid_subscribed = sub->subscribed;
      view->log.append_locked(
          fmt::format("[state] subscription char={} subscribed={}", sub->uuid.to_string(), sub->subscribed));
    } else if (auto* rx = std::get_if<PeripheralEvent::InfoRx>(&ev->event)) {
      if (zv::ble::ondrel::decode_info_frame(rx->bytes).frame_type != oi::JC2_INPUT_STATE)
        st.last_rx = describe_info_frame("INFO_RX", rx->bytes);
    } else if (std::holds_alternative<PeripheralEvent::RebootAckSent>(ev->event)) {
      st.last_tx = "[INFO_TX] REBOOT_ACK 850100 (auto)";
      view->log.append_locked(st.last_tx);
    } else if (auto* power = std::get_if<PeripheralEvent::AdapterState>(&ev->event)) {
      view->log.append_locked(fmt::format("[state] adapter powered={}", power->powered));
    }
  }
}

asio::awaitable<CmdResult<void>> run_session_view(LocalSession& ctx,
                                                  const zv::ble::peripheral::PeripheralConfig& config) {
  auto ex = co_await asio::this_coro::executor;
  auto view = std::make_shared<SharedViewState>();
  view->state.advertised_uuid = zv::ble::peripheral::advertised_uuid(config).to_string();
  view->state.device_id = ctx.device_id;
  view->state.mode = ctx.mode;
  auto feeders = std::make_shared<TaskGroup>(ex);
  auto family = std::make_shared<TaskGroup>(ex);
  {
    auto frames = ctx.peripheral.subscribe_info_rx();
    auto events = ctx.peripheral.subscribe_events();
    // What the adapter subscribed before the view started.
    SubscriptionTracker tracker{subscribed_now(ctx.peripheral)};
    set_subscription_flags(view->state, tracker.subscribed);
    if (!tracker.subscribed.empty()) view->log.append_locked("[state] Ondrel connected.");
    feeders->spawn(feed_view_info_rx(std::move(frames), ctx.peripheral, view, family));
    feeders->spawn(feed_view_peripheral_events(std::move(events), ctx.peripheral, std::move(tracker), view));
  }
  auto stop = [&] {
    feeders->abort_all();
    family->abort_all();
    term::restore_terminal();
  };
  if (auto r = term::enter_raw_mode(); !r) {
    stop();
    co_return CmdResult<void>(std::unexpected(link::plain(r.error())));
  }
  if (auto r = term::enter_alternate_screen(); !r) {
    stop();
    co_return CmdResult<void>(std::unexpected(link::plain(r.error())));
  }
  ViewLoop loop;
  screen::Screen scr;
  for (;;) {
    SessionViewState copy;
    {
      std::lock_guard lk(view->log.m);
      view->state.mode = ctx.mode;
      copy = view->state;
      copy.log = view->log.lines;
    }
    term::write_out(scr.update(draw_session_view(copy, loop, term::window_size())));
    auto poll = [] { return term::read_key(std::chrono::milliseconds(120)); };
    auto key = co_await core::run_blocking(std::move(poll));
    if (!key || !*key) {
      stop();
      const std::string why = !key ? key.error().message() : key->error();
      co_return CmdResult<void>(std::unexpected(link::plain(why)));
    }
    if (!**key) continue;
    auto effect = handle_view_key(loop, ***key);
    if (effect.quit) break;
    if (effect.run) {
      loop.status = co_await execute_view_line(*effect.run, ctx, view->log);
      if (loop.status == "quit" || loop.status == "exit") break;
      // What the command printed went over the view: the next frame is drawn whole.
      scr.invalidate();
    }
  }
  stop();
  co_await feeders->wait_all(std::chrono::seconds(1));
  co_return CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::session
