#include <zv/ble_daemon/methods.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <asio/cancellation_state.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/hid_reports.hpp>
#include <zv/ble/host_target.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/ble_daemon/supervisor.hpp>
#include <zv/ble_daemon/transfer.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/gamepad/macro_plan.hpp>
#include <zv/platform/files.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::ble_daemon::methods {
namespace {

namespace pw = zv::ble::peripheral_host;
namespace hr = zv::ble::hid_reports;
namespace ondrel = zv::ble::ondrel;
using nlohmann::json;
using ble::DeviceMode;
using rpc::RpcError;

// --- Parameter readers: a member counts only when `params` is an object ---------------------

const json* member(const json& params, std::string_view name) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(name);
  return it == params.end() ? nullptr : &*it;
}

std::uint64_t count_param(const json& params, std::string_view name, std::uint64_t fallback) {
  const json* v = member(params, name);
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return fallback;
}

std::int32_t amount_param(const json& params, std::string_view name, std::int32_t fallback) {
  const json* v = member(params, name);
  if (!v || !v->is_number_integer()) return fallback;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fallback;
  const auto x = v->get<std::int64_t>();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(x, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::vector<std::string> list_param(const json& params, std::string_view name) {
  std::vector<std::string> out;
  const json* v = member(params, name);
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

bool flag_param(const json& params, std::string_view name) {
  const json* v = member(params, name);
  return v && v->is_boolean() && v->get<bool>();
}

json object() { return json::object(); }

void log_warn(const server::LogSink& sink, std::string text) {
  if (sink) sink(server::LogLevel::warn, std::move(text));
}

// --- Service methods ------------------------------------------------------------------------

json time_or_null(const std::optional<core::UtcTime>& t) {
  return t ? json(core::format_rfc3339_auto(*t)) : json(nullptr);
}

Result status(const state::DaemonState& st) {
  json r = object();
  r["version"] = "3.0.0";
  r["uptime_ms"] = st.uptime_ms();
  if (auto p = st.advertised_uuid_text()) {
    json s = object();
    s["advertised_uuid"] = p->advertised_uuid;
    s["device_id"] = p->device_id;
    s["device_mode"] = p->device_mode;
    s["bonded"] = p->bonded;
    s["local_name"] = p->local_name;
    r["peripheral"] = std::move(s);
  } else {
    r["peripheral"] = nullptr;
  }
  const auto link = st.subscribed_chars();
  json o = object();
  o["connected"] = link.connected;
  o["subscribed_chars"] = link.subscribed_chars;
  o["last_info_rx_at"] = time_or_null(link.last_info_rx_at);
  o["last_subscription_change_at"] = time_or_null(link.last_subscription_change_at);
  o["adapter_powered"] = link.adapter_powered ? json(*link.adapter_powered) : json(nullptr);
  r["ondrel"] = std::move(o);
  json c = object();
  c["auto_reconnect"] = st.options().auto_reconnect;
  c["device_id"] = st.options().device_id ? json(*st.options().device_id) : json(nullptr);
  c["local_name"] = st.options().local_name;
  r["config"] = std::move(c);
  return r;
}

// --- HID reports ----------------------------------------------------------------------------

asio::awaitable<std::expected<void, RpcError>> notify_report(const state::DaemonState& st, const PeripheralHandle& p,
                                                             DeviceMode mode, core::Bytes report,
                                                             std::string_view prefix) {
  auto sent = co_await st.send_hid_report(p, std::move(report), mode);
  if (!sent) co_return std::unexpected(RpcError::failed(std::string(prefix) + sent.error().message()));
  co_return std::expected<void, RpcError>{};
}

template <std::size_t N>
core::Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
  return core::Bytes(a.begin(), a.end());
}

asio::awaitable<std::expected<void, RpcError>> send_press_release(const state::DaemonState& st,
                                                                  const PeripheralHandle& p, DeviceMode mode,
                                                                  core::Bytes press, std::uint64_t hold_ms,
                                                                  std::optional<core::Bytes> release,
                                                                  std::uint64_t pause_ms) {
  auto pressed = co_await notify_report(st, p, mode, std::move(press), "send hid press: ");
  if (!pressed) co_return pressed;
  co_await core::sleep_for(std::chrono::milliseconds(hold_ms));
  if (!release) co_return pressed;
  auto released = co_await notify_report(st, p, mode, std::move(*release), "send hid release: ");
  if (!released) co_return released;
  co_await core::sleep_for(std::chrono::milliseconds(pause_ms));
  co_return released;
}

// The most sends one `hid.raw` takes: the range of the CLI's `--repeat`. A larger count keeps
// one request sending for weeks even without pauses: no user asks for that.
constexpr std::uint64_t max_repeat = 4294967295;
// The longest text one `hid.kbm` types: pages of text, typed at the default pace in about an
// hour and a half. A longer one is no request a person makes.
constexpr std::size_t max_text_bytes = 64 * 1024;

// A sending whose client has left stops between two reports: the server cuts the wait that runs
// when the client goes, but a loop without pauses never waits, and one with pauses waits again
// after the cut. The release for `mode` goes out then, so that nothing pressed stays held on the
// host; no reply is written.
//
// The loops read the request's cancellation state inline (`co_await
// asio::this_coro::cancellation_state` completes at once), not through
// core::cancellation_requested: that one is a coroutine, a frame for every report at thousands
// of reports a second.
bool client_left(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

asio::awaitable<Result> release_after_leaving(const state::DaemonState& st, const PeripheralHandle& p,
                                              DeviceMode mode) {
  auto released = co_await st.send_hid_report(p, release_report(mode), mode);
  (void)released;  // nobody is left to tell
  co_return std::unexpected(RpcError::failed("the client left before the sending ended"));
}

asio::awaitable<Result> hid_raw(std::shared_ptr<state::DaemonState> st, json params) {
  auto mode = read_mode_param(member(params, "mode"));
  if (!mode) co_return std::unexpected(mode.error());
  const json* hex = member(params, "report_hex");
  if (!hex || !hex->is_string()) co_return std::unexpected(RpcError::invalid_params("missing 'report_hex'"));
  auto report = decode_hex_param(hex->get<std::string>());
  if (!report) co_return std::unexpected(RpcError::invalid_params("invalid report_hex: " + report.error()));
  const std::uint64_t repeat = std::max<std::uint64_t>(1, count_param(params, "repeat", 1));
  if (repeat > max_repeat)
    co_return std::unexpected(RpcError::invalid_params("'repeat' must be at most " + std::to_string(max_repeat)));
  const std::uint64_t interval = count_param(params, "interval_ms", 20);
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  for (std::uint64_t i = 0; i < repeat; ++i) {
    const auto state = co_await asio::this_coro::cancellation_state;
    const bool left = client_left(state);
    if (left) co_return co_await release_after_leaving(*st, *p, *mode);
    auto sent = co_await notify_report(*st, *p, *mode, *report, "send hid: ");
    if (!sent) co_return std::unexpected(sent.error());
    if (i + 1 < repeat) co_await core::sleep_for(std::chrono::milliseconds(interval));
  }
  json r = object();
  r["sent"] = repeat;
  co_return r;
}

asio::awaitable<Result> hid_kbm(std::shared_ptr<state::DaemonState> st, json params) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  if (const json* text = member(params, "text"); text && text->is_string()) {
    if (text->get_ref<const std::string&>().size() > max_text_bytes)
      co_return std::unexpected(
          RpcError::invalid_params("'text' is longer than " + std::to_string(max_text_bytes) + " bytes"));
    const std::uint64_t interval = count_param(params, "interval_ms", 40);
    const std::string t = text->get<std::string>();
    for (const auto& report : hr::text_to_key_reports(t)) {
      const auto state = co_await asio::this_coro::cancellation_state;
      const bool left = client_left(state);
      if (left) co_return co_await release_after_leaving(*st, *p, DeviceMode::Kbm);
      auto sent = co_await notify_report(*st, *p, DeviceMode::Kbm, bytes_of(report), "send hid: ");
      if (!sent) co_return std::unexpected(sent.error());
      co_await core::sleep_for(std::chrono::milliseconds(interval));
    }
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < t.size();) {
      if (!core::next_char(t, pos)) ++pos;
      ++chars;
    }
    json r = object();
    r["typed_chars"] = chars;
    co_return r;
  }
  hr::KbmReportInput in;
  for (auto& k : list_param(params, "keys")) in.keys.emplace_back(hr::KeyInput::Name{std::move(k)});
  in.modifiers = list_param(params, "modifiers");
  if (const json* b = member(params, "mouse_button"); b && b->is_string()) {
    const auto name = b->get<std::string>();
    if (name == "left") in.mouse_button = 1;
    else if (name == "right") in.mouse_button = 2;
    else if (name == "middle") in.mouse_button = 4;
    else co_return std::unexpected(RpcError::invalid_params("invalid mouse_button: " + name));
  }
  in.mouse_dx = amount_param(params, "mouse_dx", 0);
  in.mouse_dy = amount_param(params, "mouse_dy", 0);
  in.mouse_scroll = amount_param(params, "mouse_scroll", 0);
  const std::uint64_t hold = count_param(params, "hold_ms", 50);
  const std::uint64_t interval = count_param(params, "interval_ms", 50);
  auto report = hr::build_key_report(in);
  if (!report) co_return std::unexpected(RpcError::failed(report.error().message()));
  auto sent =
      co_await send_press_release(*st, *p, DeviceMode::Kbm, bytes_of(*report), hold, release_report(DeviceMode::Kbm), interval);
  if (!sent) co_return std::unexpected(sent.error());
  json r = object();
  r["sent"] = true;
  co_return r;
}

std::optional<std::uint8_t> dpad_value(std::string_view name) {
  static constexpr std::string_view names[] = {"up",   "upright",  "right", "downright", "down",
                                               "downleft", "left", "upleft", "none"};
  for (std::uint8_t i = 0; i < 9; ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

asio::awaitable<Result> hid_nspro(std::shared_ptr<state::DaemonState> st, json params) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  hr::NsProReportInput in;
  in.buttons = list_param(params, "buttons");
  std::string dpad = "none";
  if (const json* d = member(params, "dpad"); d && d->is_string()) dpad = core::to_ascii_lowercase(d->get<std::string>());
  auto hat = dpad_value(dpad);
  if (!hat) co_return std::unexpected(RpcError::invalid_params("invalid dpad: " + dpad));
  in.hat = *hat;
  in.lx = amount_param(params, "lx", 128);
  in.ly = amount_param(params, "ly", 128);
  in.rx = amount_param(params, "rx", 128);
  in.ry = amount_param(params, "ry", 128);
  auto report = hr::encode_nspro_report(in);
  if (!report) co_return std::unexpected(RpcError::failed(report.error().message()));
  const std::uint64_t hold = count_param(params, "hold_ms", 100);
  auto sent = co_await send_press_release(*st, *p, DeviceMode::NsPro, bytes_of(*report), hold,
                                          release_report(DeviceMode::NsPro), 0);
  if (!sent) co_return std::unexpected(sent.error());
  json r = object();
  r["sent"] = true;
  co_return r;
}

asio::awaitable<Result> hid_xbox(std::shared_ptr<state::DaemonState> st, json params) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  hr::XboxReportInput in;
  in.buttons = list_param(params, "buttons");
  in.lt = amount_param(params, "lt", 0);
  in.rt = amount_param(params, "rt", 0);
  in.lx = amount_param(params, "lx", 0);
  in.ly = amount_param(params, "ly", 0);
  in.rx = amount_param(params, "rx", 0);
  in.ry = amount_param(params, "ry", 0);
  auto report = hr::encode_xbox_report(in);
  if (!report) co_return std::unexpected(RpcError::failed(report.error().message()));
  const std::uint64_t hold = count_param(params, "hold_ms", 100);
  auto sent = co_await send_press_release(*st, *p, DeviceMode::Xbox360, bytes_of(*report), hold,
                                          release_report(DeviceMode::Xbox360), 0);
  if (!sent) co_return std::unexpected(sent.error());
  json r = object();
  r["sent"] = true;
  co_return r;
}

// --- Gamepad --------------------------------------------------------------------------------

DeviceMode device_mode_of(gamepad::GamepadMode m) {
  return m == gamepad::GamepadMode::NsPro ? DeviceMode::NsPro : DeviceMode::Xbox360;
}

std::expected<gamepad::GamepadMode, RpcError> resolve_gamepad_mode(const json* mode, const state::DaemonState& st) {
  if (mode && mode->is_string()) {
    auto m = gamepad::parse_gamepad_mode(mode->get<std::string>());
    if (!m) return std::unexpected(RpcError::invalid_params(m.error().message()));
    return *m;
  }
  switch (st.device_mode()) {
    case DeviceMode::NsPro: return gamepad::GamepadMode::NsPro;
    case DeviceMode::Xbox360: return gamepad::GamepadMode::Xbox360;
    default: return std::unexpected(RpcError::invalid_params("current daemon mode is kbm; pass mode nspro|xbox360"));
  }
}

asio::awaitable<Result> gamepad_batch(std::shared_ptr<state::DaemonState> st, json params) {
  auto mode = resolve_gamepad_mode(member(params, "mode"), *st);
  if (!mode) co_return std::unexpected(mode.error());
  json plan_value;
  if (const json* plan = member(params, "plan")) {
    plan_value = *plan;
  } else {
    plan_value = object();
    const json* id = member(params, "id");
    const json* steps = member(params, "steps");
    plan_value["id"] = id ? *id : json(nullptr);
    plan_value["steps"] = steps ? *steps : json::array();
  }
  auto plan = gamepad::GamepadMacroPlan::from_json_value(plan_value);
  if (!plan) co_return std::unexpected(RpcError::invalid_params(plan.error().message));
  auto frames = plan->render(*mode);
  if (!frames) co_return std::unexpected(RpcError::invalid_params(frames.error().message()));
  const std::string mode_name(gamepad::name(*mode));
  if (flag_param(params, "dry_run")) {
    json list = json::array();
    for (const auto& f : *frames) list.push_back(f.serialize());
    json r = object();
    r["dry_run"] = true;
    r["mode"] = mode_name;
    r["frames"] = std::move(list);
    co_return r;
  }
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  const DeviceMode dm = device_mode_of(*mode);
  std::uint64_t sent = 0;
  for (const auto& f : *frames) {
    const auto state = co_await asio::this_coro::cancellation_state;
    const bool left = client_left(state);
    if (left) co_return co_await release_after_leaving(*st, *p, dm);
    auto bytes = gamepad::decode_hex_report(f.report_hex);
    if (!bytes) co_return std::unexpected(RpcError::invalid_params(bytes.error().message()));
    auto ok = co_await st->send_hid_report(*p, core::Bytes(bytes->begin(), bytes->end()), dm);
    if (!ok) {
      // Release what the frames before may hold, then report the first failure.
      auto ignored = co_await st->send_hid_report(*p, release_report(dm), dm);
      (void)ignored;
      co_return std::unexpected(RpcError::failed("send gamepad frame: " + ok.error().message()));
    }
    ++sent;
    co_await core::sleep_for(std::chrono::milliseconds(f.delay_after_ms));
  }
  json r = object();
  r["sent"] = sent;
  r["mode"] = mode_name;
  co_return r;
}

asio::awaitable<Result> gamepad_release_all(std::shared_ptr<state::DaemonState> st, json params) {
  auto mode = resolve_gamepad_mode(member(params, "mode"), *st);
  if (!mode) co_return std::unexpected(mode.error());
  const auto step = gamepad::neutral_report(*mode);
  auto bytes = gamepad::decode_hex_report(step.report_hex);
  if (!bytes) co_return std::unexpected(RpcError::invalid_params(bytes.error().message()));
  if (flag_param(params, "dry_run")) {
    json r = object();
    r["dry_run"] = true;
    r["frames"] = json::array({step.serialize()});
    co_return r;
  }
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  auto ok = co_await st->send_hid_report(*p, core::Bytes(bytes->begin(), bytes->end()), device_mode_of(*mode));
  if (!ok) co_return std::unexpected(RpcError::failed("send gamepad release_all: " + ok.error().message()));
  json r = object();
  r["sent"] = true;
  r["frames"] = 1;
  co_return r;
}

Result gamepad_status(const state::DaemonState& st) {
  const auto mode = st.device_mode();
  const auto link = st.subscribed_chars();
  json r = object();
  r["device_mode"] = ble::device_mode_name(mode);
  r["gamepad_mode"] = mode == DeviceMode::NsPro     ? json("nspro")
                      : mode == DeviceMode::Xbox360 ? json("xbox360")
                                                    : json(nullptr);
  r["ondrel_connected"] = link.connected;
  r["subscribed_chars"] = link.subscribed_chars;
  return r;
}

// --- Mode, configuration, raw INFO ----------------------------------------------------------

// Every bond in bonds.json, not only the newest that the store's loader hands out, so that a
// rewrite keeps the others.
std::expected<std::vector<ble::storage::bonds::BondEntry>, std::string> all_bonds(const std::filesystem::path& path) {
  std::vector<ble::storage::bonds::BondEntry> out;
  auto text = platform::files::read_regular_file_bounded(path, ble::storage::bonds::max_bond_file_bytes);
  if (!text && text.error().too_large) return std::unexpected(std::string("bonds.json is not a bond store"));
  if (!text) return out;
  auto doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("bonds") || !doc["bonds"].is_array())
    return std::unexpected(std::string("bonds.json is not a bond store"));
  for (const auto& item : doc["bonds"]) {
    auto e = ble::storage::bonds::BondEntry::deserialize(item.dump());
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

// Rewrites `deviceType` of the bond of `device_id`; the other bonds stay as they are.
std::expected<void, std::string> update_active_bond_mode(const std::string& device_id, DeviceMode mode) {
  auto store = ble::storage::bonds::load_bonds();
  if (!store) return std::unexpected("load bond store: " + store.error().message());
  auto bonds = all_bonds(store->path);
  if (!bonds) return std::unexpected("load bond store: " + bonds.error());
  auto it = std::find_if(bonds->begin(), bonds->end(),
                         [&](const auto& b) { return ble::host_target::same_device_id(b.deviceId, device_id); });
  if (it == bonds->end()) return std::unexpected("active bond " + device_id + " was not found");
  it->deviceType = ble::device_mode_wire(mode);
  store->file.bonds = std::move(*bonds);
  auto saved = ble::storage::bonds::save_bonds(*store);
  if (!saved) return std::unexpected("save bond store: " + saved.error().message());
  return {};
}

std::chrono::milliseconds timeout_param(const json& params, std::uint64_t fallback_ms) {
  const std::uint64_t ms = count_param(params, "timeout_ms", fallback_ms);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max() / 1'000'000)));
}

asio::awaitable<Result> set_mode(std::shared_ptr<state::DaemonState> st, json params, server::LogSink log) {
  auto mode = read_mode_param(member(params, "mode"));
  if (!mode) co_return std::unexpected(mode.error());
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  const std::uint8_t wire = ble::device_mode_wire(*mode);
  const auto timeout = timeout_param(params, 5000);
  {
    auto guard = co_await transfer::exchange_lock(*st, "set mode cancelled");
    if (!guard) co_return std::unexpected(guard.error());
    device_ondrel::client::Request request{.channel = device_ondrel::client::Channel::info,
                                           .code = ondrel::DEVICE_TYPE_WRITE_REQ,
                                           .ack = ondrel::DEVICE_TYPE_WRITE_ACK};
    request.params.push_back(wire);
    auto ack = co_await adapter_request(*p, std::move(request), timeout);
    if (!ack) co_return std::unexpected(ack.error());
    if (ack->status != 0)
      co_return std::unexpected(
          RpcError::failed("device type write rejected (status=" + std::to_string(ack->status) + ")"));
  }
  st->set_device_mode(*mode);
  bool persisted = false;
  if (const auto& id = st->options().device_id) {
    // The store is read and synced to disk off the daemon's executor: other clients go on.
    auto job = [id = *id, m = *mode] { return update_active_bond_mode(id, m); };
    auto done = co_await core::run_blocking(std::move(job));
    std::expected<void, std::string> updated = std::unexpected(done ? std::string() : done.error().message());
    if (done) updated = std::move(*done);
    persisted = updated.has_value();
    if (!updated)
      log_warn(log, "Ondrel mode changed but the active bond was not updated device_id=" + *id + " error=" + updated.error());
  }
  json r = object();
  r["mode"] = ble::device_mode_name(*mode);
  r["rebooting"] = true;
  r["bond_persisted"] = persisted;
  r["note"] = "Ondrel will reboot; wait ~20s before sending HID on the new mode";
  co_return r;
}

Result peripheral_config(const state::DaemonState& st) {
  auto p = st.advertised_uuid_text();
  if (!p) return std::unexpected(RpcError::failed("peripheral is not running"));
  json r = object();
  r["advertised_uuid"] = p->advertised_uuid;
  r["device_id"] = p->device_id;
  r["device_mode"] = p->device_mode;
  r["bonded"] = p->bonded;
  r["local_name"] = p->local_name;
  return r;
}

std::optional<std::uint8_t> read_type_param(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
    const auto x = v->get<std::uint64_t>();
    if (x <= 255) return static_cast<std::uint8_t>(x);
    return std::nullopt;
  }
  if (!v->is_string()) return std::nullopt;
  std::string_view t = v->get_ref<const std::string&>();
  while (t.starts_with("0x")) t.remove_prefix(2);
  while (t.starts_with("0X")) t.remove_prefix(2);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : t) {
    if (!core::hex::is_hex_digit(c)) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// One frame on INFO_TX, between exchanges of other connections, never inside one.
asio::awaitable<std::expected<void, RpcError>> send_info_frame(const state::DaemonState& st, const PeripheralHandle& p,
                                                               core::Bytes frame) {
  auto guard = co_await transfer::exchange_lock(st, "send cancelled");
  if (!guard) co_return std::unexpected(guard.error());
  auto sent = co_await pw::notify_info_tx(p, std::move(frame));
  if (!sent) co_return std::unexpected(RpcError::failed("send info_tx: " + sent.error().message()));
  co_return std::expected<void, RpcError>{};
}

asio::awaitable<Result> send_info(std::shared_ptr<state::DaemonState> st, json params) {
  auto type = read_type_param(member(params, "type"));
  if (!type) co_return std::unexpected(RpcError::invalid_params("'type' must be a byte (0..255)"));
  core::Bytes payload;
  if (const json* hex = member(params, "payload_hex"); hex && hex->is_string() && !hex->get_ref<const std::string&>().empty()) {
    auto bytes = decode_hex_param(hex->get<std::string>());
    if (!bytes) co_return std::unexpected(RpcError::invalid_params("invalid payload_hex: " + bytes.error()));
    payload = std::move(*bytes);
  }
  auto frame = ondrel::encode_info_frame(*type, payload);
  if (!frame) co_return std::unexpected(RpcError::failed("build packet: " + frame.error().message()));
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  const std::size_t size = frame->size();
  auto sent = co_await send_info_frame(*st, *p, std::move(*frame));
  if (!sent) co_return std::unexpected(sent.error());
  json r = object();
  r["sent"] = true;
  r["bytes"] = size;
  co_return r;
}

asio::awaitable<Result> send_dfu(std::shared_ptr<state::DaemonState> st) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  // DFU_REQ without entry metadata: the adapter's own defaults.
  core::Bytes frame{protocol::ondrel_info::DFU_REQ, 0};
  auto sent = co_await send_info_frame(*st, *p, std::move(frame));
  if (!sent) co_return std::unexpected(sent.error());
  json r = object();
  r["sent"] = true;
  r["type"] = "0x06";
  co_return r;
}

asio::awaitable<Result> dispatch(server::DispatchContext& ctx, server::LogSink log) {
  auto st = ctx.state;
  json params = ctx.params ? *ctx.params : json(nullptr);
  const std::string& m = ctx.method;
  if (auto builtin = server::service_method(ctx)) co_return std::move(*builtin);
  if (m == "status") co_return status(*st);
  if (m == "hid.raw") co_return co_await hid_raw(st, std::move(params));
  if (m == "hid.kbm") co_return co_await hid_kbm(st, std::move(params));
  if (m == "hid.nspro") co_return co_await hid_nspro(st, std::move(params));
  if (m == "hid.xbox") co_return co_await hid_xbox(st, std::move(params));
  if (m == "gamepad.batch") co_return co_await gamepad_batch(st, std::move(params));
  if (m == "gamepad.status") co_return gamepad_status(*st);
  if (m == "gamepad.release_all") co_return co_await gamepad_release_all(st, std::move(params));
  if (m == "peripheral.config") co_return peripheral_config(*st);
  if (m == "peripheral.set_mode") co_return co_await set_mode(st, std::move(params), log);
  if (m == "peripheral.jc2") co_return co_await handle_jc2(st, std::move(params));
  if (m == "peripheral.macro") co_return co_await handle_macro(st, std::move(params));
  if (m == "ondrel.send_info") co_return co_await send_info(st, std::move(params));
  if (m == "ondrel.send_dfu") co_return co_await send_dfu(st);
  co_return std::unexpected(RpcError::make(-32601, "unknown method: " + m));
}

}  // namespace

server::Dispatch make_dispatch(server::LogSink log) {
  return [log = std::move(log)](server::DispatchContext& ctx) -> asio::awaitable<Result> {
    return dispatch(ctx, log);
  };
}

core::Bytes release_report(DeviceMode mode) {
  if (mode == DeviceMode::NsPro) return bytes_of(hr::default_nspro_report());
  if (mode == DeviceMode::Xbox360) return bytes_of(hr::default_xbox_report());
  return core::Bytes(std::tuple_size_v<hr::KbmReport>, 0);
}

std::expected<PeripheralHandle, RpcError> require_peripheral(const state::DaemonState& state) {
  auto p = state.peripheral();
  if (!p) return std::unexpected(RpcError::failed("peripheral is not running (daemon started without --device-id?)"));
  return *p;
}

std::expected<DeviceMode, RpcError> read_mode_param(const json* mode) {
  if (!mode || !mode->is_string()) return std::unexpected(RpcError::invalid_params("missing 'mode' (kbm|nspro|xbox360)"));
  auto m = DeviceMode::parse(mode->get<std::string>());
  if (!m) return std::unexpected(RpcError::invalid_params(m.error()));
  return *m;
}

std::expected<core::Bytes, std::string> decode_hex_param(std::string_view text) {
  const std::string clean = core::hex::compact(text);
  auto bytes = core::hex::decode(clean);
  if (bytes) return core::Bytes(bytes->begin(), bytes->end());
  if (bytes.error().kind == core::hex::HexError::Kind::odd_length) return std::unexpected(std::string("odd-length hex string"));
  return std::unexpected(core::hex::message(bytes.error()));
}

std::expected<std::vector<std::string>, RpcError> collect_string_args(const json& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (!a.is_string()) return std::unexpected(RpcError::invalid_params("'args' entries must be strings"));
    out.push_back(a.get<std::string>());
  }
  return out;
}

std::expected<WordCommand, RpcError> read_word_command(const json& params, std::uint64_t (*default_ms)(std::string_view sub)) {
  const json empty = json::object();
  const json& p = params.is_object() ? params : empty;
  WordCommand out;
  if (auto it = p.find("sub"); it != p.end() && it->is_string()) out.sub = core::to_ascii_lowercase(it->get<std::string>());
  if (auto it = p.find("args"); it != p.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(RpcError::invalid_params("'args' must be an array of strings"));
    auto list = collect_string_args(*it);
    if (!list) return std::unexpected(list.error());
    out.args = std::move(*list);
  }
  std::uint64_t ms = default_ms(out.sub);
  if (auto it = p.find("timeout_ms"); it != p.end() && it->is_number_unsigned()) ms = it->get<std::uint64_t>();
  out.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(ms, 1ULL << 40)));
  return out;
}

}  // namespace zv::ble_daemon::methods
