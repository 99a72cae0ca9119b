#include <zv/ble/central.hpp>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include <zv/ble/constants.hpp>
#include <zv/core/async.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>

namespace zv::ble::central {

namespace pb = zv::platform::ble;

namespace {

template <class T>
asio::awaitable<BleResult<T>> to_ble(asio::awaitable<pb::BackendResult<T>> op) {
  auto r = co_await std::move(op);
  if (!r) co_return std::unexpected(BleError::from_backend(r.error()));
  if constexpr (std::is_void_v<T>) {
    co_return BleResult<void>{};
  } else {
    co_return std::move(*r);
  }
}

// A platform may bound its calls itself, with the same bounds as these (the BlueZ backend
// does), and its failure then says what did not answer: the Bluetooth service, which is not
// asked again, rather than a device that did not connect in time. So that such a verdict comes
// first, the link layer's own time-out, which can say only that the time ran out, waits a
// twentieth of the bound longer; it still reports the bound.
// A call the command's stop leaves without a result (it did not begin, or the stop ended its
// wait) is cancelled, never a time-out.
template <class T>
asio::awaitable<BleResult<T>> bounded(asio::awaitable<pb::BackendResult<T>> op, std::chrono::milliseconds limit) {
  BleError timed_out = BleError::timeout(static_cast<std::uint64_t>(limit.count()));
  const auto with_grace = std::chrono::duration<long double, std::milli>(limit) * 1.05L;
  co_return co_await core::with_timeout(to_ble(std::move(op)), with_grace, std::move(timed_out), BleError::cancelled());
}

}  // namespace

asio::awaitable<BleResult<AdapterPtr>> first_adapter(std::shared_ptr<pb::Central> central) {
  if (!central) {
    auto ex = co_await asio::this_coro::executor;
    central = pb::default_ble_backend(ex)->central();
  }
  auto list = co_await central->adapters();
  if (!list) co_return std::unexpected(BleError::adapter(list.error().text));
  if (list->empty()) co_return std::unexpected(BleError::adapter("no BLE adapter found (powered off?)"));
  co_return list->front();
}

asio::awaitable<BleResult<void>> connect(PeripheralPtr p, Bounds b) {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto r = co_await bounded(p->connect(), b.operation);
    if (r) co_return r;
    if (r.error().kind != BleError::Kind::Timeout) co_return r;
    co_await disconnect(p, b);
    if (attempt == 2) co_return r;
    co_await core::sleep_for(b.retry_pause);
  }
  co_return BleResult<void>{};
}

asio::awaitable<BleResult<void>> disconnect(PeripheralPtr p, Bounds b) {
  (void)co_await bounded(p->disconnect(), b.disconnection);
  co_return BleResult<void>{};
}

asio::awaitable<BleResult<void>> drop_link(PeripheralPtr p, Bounds b) {
  (void)co_await bounded(p->drop_link(), b.disconnection);
  co_return BleResult<void>{};
}

asio::awaitable<BleResult<void>> discover_services(PeripheralPtr p, Bounds b) {
  co_return co_await bounded(p->discover_services(), b.operation);
}

asio::awaitable<BleResult<core::Bytes>> read_characteristic(PeripheralPtr p, pb::Characteristic c, Bounds b) {
  co_return co_await bounded(p->read(c), b.operation);
}

asio::awaitable<BleResult<void>> write_characteristic(PeripheralPtr p, pb::Characteristic c, core::Bytes value,
                                                      pb::WriteType type, Bounds b) {
  co_return co_await bounded(p->write(std::move(c), std::move(value), type), b.operation);
}

asio::awaitable<BleResult<void>> subscribe(PeripheralPtr p, pb::Characteristic c, Bounds b) {
  co_return co_await bounded(p->subscribe(c), b.operation);
}

asio::awaitable<BleResult<core::ChannelReceiver<pb::Notification>>> open_notifications(PeripheralPtr p, Bounds b) {
  co_return co_await bounded(p->notifications(), b.operation);
}

asio::awaitable<BleResult<void>> unsubscribe(PeripheralPtr p, pb::Characteristic c, Bounds b) {
  (void)co_await bounded(p->unsubscribe(c), b.operation);
  co_return BleResult<void>{};
}

BleResult<pb::Characteristic> find_characteristic(const pb::Peripheral& p, const core::Uuid& service,
                                                  const core::Uuid& characteristic) {
  const auto services = p.services();
  for (const auto& s : services) {
    if (s.uuid != service) continue;
    for (const auto& c : s.characteristics)
      if (c.uuid == characteristic) return c;
    return std::unexpected(BleError::characteristic_not_found(characteristic.to_string()));
  }
  return std::unexpected(BleError::service_not_found(service.to_string()));
}

BleResult<core::Uuid> parse_uuid(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != '-') s += c;
  if (s.size() != 32) return std::unexpected(BleError::other("invalid UUID: " + std::string(text)));
  std::string shaped =
      s.substr(0, 8) + '-' + s.substr(8, 4) + '-' + s.substr(12, 4) + '-' + s.substr(16, 4) + '-' + s.substr(20);
  auto u = core::Uuid::parse(shaped);
  if (!u)
    return std::unexpected(BleError::other("invalid UUID " + std::string(text) + ": " + core::message(u.error())));
  return *u;
}

std::string compact_uuid_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::optional<AdapterAdvertisement> decode_adapter_manufacturer_data(std::span<const std::uint8_t> d) {
  if (d.size() <= 12) return std::nullopt;
  core::ByteReader r{d};
  const std::uint8_t device_type = r.u8();
  const bool bonded = r.u8() != 0;
  const std::uint8_t major = r.u8(), minor = r.u8(), patch = r.u8();
  const auto device_id = r.bytes(8);
  if (device_type > 3 || major > 20 || minor > 50 || patch > 100) return std::nullopt;
  return AdapterAdvertisement{.device_type = device_type,
                              .bonded = bonded,
                              .image_version = fmt::format("{}.{}.{}", major, minor, patch),
                              .device_id = core::hex::encode(device_id),
                              .legacy = false};
}

std::optional<FoundAdvertisement> find_adapter_advertisement(
    const std::vector<std::pair<std::uint16_t, core::Bytes>>& md) {
  for (std::uint16_t company : {std::uint16_t{0xFFFF}, std::uint16_t{0x0059}}) {
    for (const auto& [id, payload] : md) {
      if (id != company) continue;
      if (auto a = decode_adapter_manufacturer_data(payload)) return FoundAdvertisement{*a, payload, true};
      break;
    }
  }
  for (const auto& [id, payload] : md)
    if (auto a = decode_adapter_manufacturer_data(payload)) return FoundAdvertisement{*a, payload, false};
  return std::nullopt;
}

bool is_legacy_adapter(const std::optional<std::string>& local_name, const std::vector<std::string>& compact_services) {
  if (!local_name || *local_name != "Tarnwise Link") return false;
  const auto hs = constants::handshake_service_uuid().to_simple_string();
  for (const auto& s : compact_services)
    if (s == hs) return true;
  return false;
}

}  // namespace zv::ble::central
