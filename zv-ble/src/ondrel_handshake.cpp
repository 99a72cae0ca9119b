// The handshake over the adapter's handshake service, and the reads of its identity.
#include <fmt/format.h>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/core/async.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include <zv/platform/ble.hpp>

namespace zv::ble::ondrel {

namespace pb = zv::platform::ble;
namespace log = zv::ble::storage::ble_log;
using log::BleLogCategory;

namespace {

constexpr std::chrono::seconds reboot_ack_bound{2};
constexpr std::chrono::milliseconds legacy_pause{100};

std::string first_byte_hex(std::span<const std::uint8_t> v) { return fmt::format("{:02x}", v.empty() ? 0xFF : v[0]); }

asio::awaitable<BleResult<core::Bytes>> read_handshake_char(PeripheralPtr p, core::Uuid ch) {
  auto d = co_await central::discover_services(p);
  if (!d) co_return std::unexpected(d.error());
  auto c = central::find_characteristic(*p, constants::handshake_service_uuid(), ch);
  if (!c) co_return std::unexpected(c.error());
  co_return co_await central::read_characteristic(p, *c);
}

asio::awaitable<BleResult<NotificationStream>> take_stream(PeripheralPtr p) {
  auto s = co_await p->notifications();
  if (!s) co_return std::unexpected(BleError::from_backend(s.error()));
  co_return std::move(*s);
}

struct V07Context {
  PeripheralPtr p;
  pb::Characteristic request;
  core::Uuid response;
  NotificationStream* stream;
};

asio::awaitable<BleResult<void>> sync_device_type(V07Context& ctx, DeviceMode m, std::uint64_t t_ms) {
  bool accepted = false;
  for (;;) {
    auto item = co_await ctx.stream->recv();
    if (!item) co_return std::unexpected(BleError::timeout(t_ms));
    if (item->characteristic != ctx.response) continue;
    log::log_rx_frame(BleLogCategory::Info, item->value, "pre-handshake mode RX type=0x" + first_byte_hex(item->value));
    const auto f = decode_info_frame(item->value);
    if (f.frame_type == DEVICE_TYPE_WRITE_ACK) {
      const int status = f.payload.empty() ? 255 : f.payload[0];
      if (status != 0)
        co_return std::unexpected(
            BleError::handshake_rejected(fmt::format("Device-type write rejected (status={})", status)));
      accepted = true;
      const core::Bytes read_req{DEVICE_TYPE_READ_REQ, 0x00};
      log::log_tx_frame(BleLogCategory::Info, read_req, "DEVICE_TYPE_READ_REQ");
      auto w = co_await central::write_characteristic(ctx.p, ctx.request, read_req, pb::WriteType::WithResponse);
      if (!w) co_return std::unexpected(w.error());
    } else if (f.frame_type == DEVICE_TYPE_READ_ACK && accepted) {
      core::ByteReader r{f.payload};
      const std::uint8_t status = r.u8();
      const std::uint8_t mode = r.u8();
      if (r.failed())
        co_return std::unexpected(
            BleError::invalid_frame(fmt::format("DEVICE_TYPE_READ_ACK too short: {}", f.payload.size())));
      if (status != 0)
        co_return std::unexpected(
            BleError::handshake_rejected(fmt::format("Device-type read rejected (status={})", status)));
      if (mode != device_mode_wire(m))
        co_return std::unexpected(BleError::handshake_rejected(
            fmt::format("Device-type mismatch after write: requested {}, got 0x{:02x}", device_mode_name(m), mode)));
      co_return BleResult<void>{};
    }
  }
}

asio::awaitable<BleResult<HandshakeOutcome>> write_session_key(V07Context& ctx, SessionKey key,
                                                               HandshakeOutcome outcome, std::uint64_t t_ms) {
  for (;;) {
    auto item = co_await ctx.stream->recv();
    if (!item) co_return std::unexpected(BleError::timeout(t_ms));
    if (item->characteristic != ctx.response) continue;
    log::log_rx_frame(BleLogCategory::Info, item->value, "handshake RX type=0x" + first_byte_hex(item->value));
    const auto f = decode_info_frame(item->value);
    if (f.frame_type == SESSION_KEY_WRITE_ACK) {
      const auto ack = zv::protocol::ondrel_info::SessionKeyWriteAck::parse(f.payload);
      if (!ack)
        co_return std::unexpected(
            BleError::invalid_frame(fmt::format("SESSION_KEY_WRITE_ACK too short: {}", f.payload.size())));
      outcome.session_key_received = core::hex::encode(ack->key);
      if (ack->key != key)
        co_return std::unexpected(BleError::handshake_rejected(
            "Session key mismatch — sent " + masked_key_text(outcome.session_key_sent) + ", got " +
            masked_key_text(outcome.session_key_received)));
    } else if (f.frame_type == REBOOT_REQ && !f.payload.empty() && f.payload[0] == 1) {
      const core::Bytes ack{REBOOT_ACK, 0x01, 0x00};
      log::log_tx_frame(BleLogCategory::SessionKey, ack, "REBOOT_ACK");
      central::Bounds b;
      b.operation = std::chrono::duration_cast<std::chrono::milliseconds>(reboot_ack_bound);
      (void)co_await central::write_characteristic(ctx.p, ctx.request, ack, pb::WriteType::WithResponse, b);
      outcome.reboot_acked = true;
      co_return outcome;
    }
  }
}

asio::awaitable<BleResult<HandshakeOutcome>> run_v07(PeripheralPtr p, std::optional<HandshakeKeySource> source,
                                                     std::chrono::nanoseconds t, std::optional<DeviceMode> mode) {
  if (!source)
    co_return std::unexpected(BleError::other(
        "v0.7+ handshake requires a key source. Pass a HandshakeKeySource (Phone | Custom | Zero | RawHex)."));
  const auto t_ms = timeout_ms(t);
  auto id = co_await read_device_id(p);
  if (!id) co_return std::unexpected(id.error());
  auto fw = co_await read_firmware_version(p);
  auto key = session_key_from_source(*source, *id);
  if (!key) co_return std::unexpected(key.error());

  HandshakeOutcome outcome{.device_id = *id,
                           .firmware_version = fw ? *fw : "?",
                           .session_key_sent = session_key_text(*key),
                           .protocol = HandshakeProtocol::V07,
                           .device_type = mode};

  auto d = co_await central::discover_services(p);
  if (!d) co_return std::unexpected(d.error());
  auto req = central::find_characteristic(*p, constants::handshake_service_uuid(), control_request_char_uuid());
  if (!req) co_return std::unexpected(req.error());
  auto resp = central::find_characteristic(*p, constants::handshake_service_uuid(), control_response_char_uuid());
  if (!resp) co_return std::unexpected(resp.error());
  auto s = co_await central::subscribe(p, *resp);
  if (!s) co_return std::unexpected(s.error());
  auto stream = co_await take_stream(p);
  if (!stream) co_return std::unexpected(stream.error());
  V07Context ctx{p, *req, resp->uuid, &*stream};

  if (mode) {
    const core::Bytes frame{DEVICE_TYPE_WRITE_REQ, 0x01, device_mode_wire(*mode)};
    log::log_tx_frame(BleLogCategory::Info, frame,
                      "DEVICE_TYPE_WRITE_REQ mode=" + std::string(device_mode_name(*mode)));
    auto w = co_await central::write_characteristic(p, *req, frame, pb::WriteType::WithResponse);
    if (!w) co_return std::unexpected(w.error());
    BleError timed_out = BleError::timeout(t_ms);
    auto synced = co_await core::with_timeout(sync_device_type(ctx, *mode, t_ms), t, std::move(timed_out));
    if (!synced) co_return std::unexpected(synced.error());
  }

  auto frame = encode_info_frame(SESSION_KEY_WRITE_REQ, *key);
  if (!frame) co_return std::unexpected(frame.error());
  log::log_tx_frame(BleLogCategory::SessionKey, std::span(*frame).first(2), "SESSION_KEY_WRITE_REQ");
  log::log_event(BleLogCategory::SessionKey, "handshake start deviceId=" + *id);
  auto w = co_await central::write_characteristic(p, *req, *frame, pb::WriteType::WithResponse);
  if (!w) co_return std::unexpected(w.error());
  BleError timed_out = BleError::timeout(t_ms);
  co_return co_await core::with_timeout(write_session_key(ctx, *key, std::move(outcome), t_ms), t,
                                        std::move(timed_out));
}

asio::awaitable<BleResult<core::Bytes>> handshake_write_step(PeripheralPtr p, pb::Characteristic key_char,
                                                             SessionKey key, NotificationStream* stream,
                                                             std::uint64_t t_ms) {
  co_await core::sleep_for(legacy_pause);
  auto w = co_await central::write_characteristic(p, key_char, core::Bytes(key.begin(), key.end()),
                                                  pb::WriteType::WithResponse);
  if (!w) co_return std::unexpected(w.error());
  for (;;) {
    auto item = co_await stream->recv();
    if (!item) co_return std::unexpected(BleError::timeout(t_ms));
    if (item->characteristic == key_char.uuid) co_return std::move(item->value);
  }
}

asio::awaitable<BleResult<HandshakeOutcome>> run_legacy(PeripheralPtr p, std::chrono::nanoseconds t) {
  const auto t_ms = timeout_ms(t);
  auto d = co_await central::discover_services(p);
  if (!d) co_return std::unexpected(d.error());
  const auto hs = constants::handshake_service_uuid();
  auto id_c = central::find_characteristic(*p, hs, constants::device_id_char_uuid());
  if (!id_c) co_return std::unexpected(id_c.error());
  auto fw_c = central::find_characteristic(*p, hs, constants::firmware_version_char_uuid());
  if (!fw_c) co_return std::unexpected(fw_c.error());
  auto key_c = central::find_characteristic(*p, hs, constants::session_key_char_uuid());
  if (!key_c) co_return std::unexpected(key_c.error());
  auto id = co_await central::read_characteristic(p, *id_c);
  if (!id) co_return std::unexpected(id.error());
  auto fw = co_await central::read_characteristic(p, *fw_c);
  if (!fw) co_return std::unexpected(fw.error());
  const auto id_text = core::hex::encode(*id);
  auto key = derive_session_key(id_text);
  if (!key) co_return std::unexpected(key.error());
  auto s = co_await central::subscribe(p, *key_c);
  if (!s) co_return std::unexpected(s.error());
  auto stream = co_await take_stream(p);
  if (!stream) co_return std::unexpected(stream.error());
  BleError timed_out = BleError::timeout(t_ms);
  auto reply =
      co_await core::with_timeout(handshake_write_step(p, *key_c, *key, &*stream, t_ms), t, std::move(timed_out));
  if (!reply) co_return std::unexpected(reply.error());
  co_return HandshakeOutcome{.device_id = id_text,
                             .firmware_version = parse_firmware_version(*fw),
                             .session_key_sent = session_key_text(*key),
                             .session_key_received = core::hex::encode(*reply),
                             .protocol = HandshakeProtocol::Legacy,
                             .reboot_acked = false,
                             .device_type = std::nullopt};
}

}  // namespace

asio::awaitable<BleResult<std::string>> read_device_id(PeripheralPtr p) {
  auto v = co_await read_handshake_char(p, constants::device_id_char_uuid());
  if (!v) co_return std::unexpected(v.error());
  co_return core::hex::encode(*v);
}

asio::awaitable<BleResult<std::string>> read_firmware_version(PeripheralPtr p) {
  auto v = co_await read_handshake_char(p, constants::firmware_version_char_uuid());
  if (!v) co_return std::unexpected(v.error());
  co_return parse_firmware_version(*v);
}

asio::awaitable<BleResult<HandshakeOutcome>> handshake(PeripheralPtr p, std::optional<HandshakeKeySource> source,
                                                       std::optional<std::chrono::nanoseconds> timeout,
                                                       std::optional<DeviceMode> device_type) {
  auto d = co_await central::discover_services(p);
  if (!d) co_return std::unexpected(d.error());
  const auto hs = constants::handshake_service_uuid();
  const pb::Service* service = nullptr;
  const auto services = p->services();
  for (const auto& s : services)
    if (s.uuid == hs) {
      service = &s;
      break;
    }
  if (!service)
    co_return std::unexpected(
        BleError::service_not_found("Handshake service not found — is this an Zentravoke Ondrel?"));
  bool has_req = false, has_resp = false, has_key = false;
  for (const auto& c : service->characteristics) {
    const auto text = central::compact_uuid_text(c.uuid.to_string());
    has_req |= text == control_request_char_uuid().to_simple_string();
    has_resp |= text == control_response_char_uuid().to_simple_string();
    has_key |= text == constants::session_key_char_uuid().to_simple_string();
  }
  if (has_req && has_resp)
    co_return co_await run_v07(p, std::move(source), timeout.value_or(v07_handshake_timeout), device_type);
  if (has_key) co_return co_await run_legacy(p, timeout.value_or(legacy_handshake_timeout));
  co_return std::unexpected(
      BleError::protocol("Unknown handshake protocol: neither v0.7+ nor legacy characteristics present"));
}

}  // namespace zv::ble::ondrel
