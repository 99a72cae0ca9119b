/*
 * Turns the peripheral's events into updates of the daemon's state and into RPC events for
 * subscribers. spawn_supervisor subscribes, fills in the link status and starts one detached loop,
 * which records an event before it publishes it, so a client that asks for the status on receiving
 * an event finds the change there. The decoders turn frame bytes into JSON without touching any
 * state and can be called without the loop.
 */
#include <zv/ble_daemon/supervisor.hpp>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/jc2_exchange.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::ble_daemon::supervisor {
namespace {

namespace pw = zv::ble::peripheral_host;
namespace k = zv::ble::constants;
namespace oi = zv::protocol::ondrel_info;

// Keeps both digits, so 10 becomes "0x0a".
std::string hex_byte(std::uint8_t b) {
  const std::uint8_t one[1] = {b};
  return "0x" + core::hex::encode(one);
}

// A type without a case still gets a name, so the frame is forwarded rather than dropped. A reboot
// request from the adapter, for example, shows up as "unknown".
std::string_view frame_name(std::uint8_t type) {
  switch (type) {
    case oi::SESSION_KEY_WRITE_ACK:
      return "session-key-write-ack";
    case oi::DEVICE_TYPE_WRITE_ACK:
      return "device-type-write-ack";
    case oi::REBOOT_ACK:
      return "reboot-ack";
    case oi::DFU_ACK:
      return "dfu-ack";
    case oi::JC2_CONTROL_ACK:
      return "jc2-control-ack";
    case oi::JC2_STATE_CHANGED:
      return "jc2-state-changed";
    case oi::JC2_CONNECTED:
      return "jc2-connected";
    case oi::JC2_DISCONNECTED:
      return "jc2-disconnected";
    case oi::JC2_RAW_DATA:
      return "jc2-raw-data";
    case oi::JC2_MAPPING_WRITE_ACK:
      return "jc2-mapping-write-ack";
    default:
      return "unknown";
  }
}

}  // namespace

std::string_view jc2_state_name(std::uint8_t state) { return protocol::jc2::state_display_name(state); }

// The error gives the size received: 13 bytes are refused with "QUERY_DETAIL payload too short: 13
// bytes".
std::expected<nlohmann::json, rpc::RpcError> decode_jc2_detail(std::span<const std::uint8_t> b) {
  // The daemon reports a state the record does not know by its number, named "UNKNOWN".
  auto s = protocol::jc2::Jc2Status::parse(b, protocol::jc2::Jc2Status::UnknownState::keep);
  if (!s)
    return std::unexpected(
        rpc::RpcError::make(-32000, "QUERY_DETAIL payload too short: " + std::to_string(b.size()) + " bytes"));
  return s->detail_json_value();
}

// The hex text and the length cover the whole frame, while the record is read from the payload
// alone. For 89 01 09 the length is 3 and the payload is 09, which gives state 9.
nlohmann::json decode_info_rx_event(std::span<const std::uint8_t> frame) {
  const auto f = ble::ondrel::decode_info_frame(frame);
  const auto& p = f.payload;
  nlohmann::json o = nlohmann::json::object();
  o["hex"] = core::hex::encode(frame);
  o["len"] = frame.size();
  o["type"] = hex_byte(f.frame_type);
  o["name"] = frame_name(f.frame_type);
  // The members of the payload's record, when it holds one.
  auto merge = [&](const auto& record) {
    // A payload too short for its record adds nothing, and the four general members stay. A record
    // member of the same name would replace one of them.
    if (record) o.update(record->to_json_value());
  };
  switch (f.frame_type) {
    case oi::JC2_CONTROL_ACK:
      merge(oi::Jc2ControlAck::parse(p));
      break;
    case oi::JC2_STATE_CHANGED:
      merge(oi::Jc2StateChanged::parse(p));
      break;
    case oi::JC2_CONNECTED:
      merge(oi::Jc2Connected::parse(p));
      break;
    case oi::JC2_DISCONNECTED:
      merge(oi::Jc2Disconnected::parse(p));
      break;
    case oi::JC2_RAW_DATA:
      merge(oi::Jc2RawData::parse(p));
      break;
    default:
      break;
  }
  return o;
}

// Runs detached, so it holds its own share of the state. It ends only when the channel reports an
// error other than lagging.
asio::awaitable<void> forward_peripheral_state(core::BroadcastReceiver<pw::PeripheralEvent> events,
                                               std::shared_ptr<state::DaemonState> state, LogSink sink) {
  for (;;) {
    auto next = co_await events.recv();
    if (!next) {
      // Lagging means that `skipped` events were lost to this receiver, but later ones still
      // arrive. Leaving here would end the forwarding for good.
      if (next.error().kind == core::BroadcastError::Kind::lagged) {
        log(sink, server::LogLevel::warn,
            "peripheral state forwarder lagged by " + std::to_string(next.error().skipped));
        continue;
      }
      log(sink, server::LogLevel::error, "peripheral state channel closed; forwarder exiting");
      co_return;
    }
    rpc::RpcEvent event;
    if (const auto* a = std::get_if<pw::PeripheralEvent::AdapterState>(&next->event)) {
      state->set_adapter_powered(a->powered);
      nlohmann::json d = nlohmann::json::object();
      d["powered"] = a->powered;
      event = rpc::RpcEvent::make("peripheral.adapter_state", std::move(d));
    } else if (const auto* s = std::get_if<pw::PeripheralEvent::Subscription>(&next->event)) {
      const std::string uuid = s->uuid.to_string();
      state->record_subscription(uuid, s->subscribed);
      nlohmann::json d = nlohmann::json::object();
      d["char_uuid"] = uuid;
      d["subscribed"] = s->subscribed;
      event = rpc::RpcEvent::make("peripheral.subscription", std::move(d));
    } else if (const auto* rx = std::get_if<pw::PeripheralEvent::InfoRx>(&next->event)) {
      state->record_info_rx();
      event = rpc::RpcEvent::make("info_rx", decode_info_rx_event(rx->bytes));
    } else {
      // Takes whatever the three tests above did not match, so a further kind of event needs its
      // own branch before this one or it would be published as a reboot ack.
      event = rpc::RpcEvent::make("peripheral.reboot_ack_sent", nlohmann::json::object());
    }
    // Zero receivers is the normal case while no client has subscribed, hence the debug level.
    if (state->publish(std::move(event)) == 0)
      log(sink, server::LogLevel::debug, "no event subscribers for forwarded frame");
  }
}

void spawn_supervisor(asio::any_io_executor ex, std::shared_ptr<state::DaemonState> state,
                      const pw::PeripheralHandle& handle, LogSink log) {
  // Must come before the is_subscribed queries: a change between the two steps then waits in the
  // receiver, and recording it twice does no harm to a set. In the other order it would be lost.
  auto events = handle.subscribe_events();
  // A central may have subscribed while the peripheral was still starting, before this
  // receiver existed: the link status starts from what the peripheral knows now, and the
  // receiver brings every later change.
  for (const auto& uuid : {k::info_rx_char_uuid(), k::info_tx_char_uuid(), k::kbm_report_char_uuid(),
                           k::nspro_report_char_uuid(), k::xbox_report_char_uuid()})
    if (handle.is_subscribed(uuid)) state->record_subscription(uuid.to_string(), true);
  // The state is moved away only here, after the loop above has used it. The coroutine keeps the
  // receiver, not the handle, which is needed just for this call.
  asio::co_spawn(ex, forward_peripheral_state(std::move(events), std::move(state), std::move(log)), asio::detached);
}

}  // namespace zv::ble_daemon::supervisor
