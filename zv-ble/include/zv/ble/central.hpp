#pragma once
// The host as GATT client: bounded platform calls with BleErrors, the connection policy,
// characteristic lookup, UUID text forms and the adapter's advertisement record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/error.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>
#include <zv/platform/ble.hpp>

namespace zv::ble::central {

using PeripheralPtr = std::shared_ptr<platform::ble::Peripheral>;
using AdapterPtr = std::shared_ptr<platform::ble::Adapter>;

// Bounds of the platform calls. Tests pass smaller ones.
struct Bounds {
  std::chrono::milliseconds operation{20000};
  std::chrono::milliseconds disconnection{2000};
  std::chrono::milliseconds retry_pause{500};
};

// The first adapter of the given stack (of the process's backend when none is given).
asio::awaitable<BleResult<AdapterPtr>> first_adapter(std::shared_ptr<platform::ble::Central> central);

asio::awaitable<BleResult<void>> connect(PeripheralPtr p, Bounds b = {});
// Ends this process's use of the link (a link found up stays up: Peripheral::disconnect); never
// fails.
asio::awaitable<BleResult<void>> disconnect(PeripheralPtr p, Bounds b = {});
// Ends the link whoever brought it up, under the same bound; never fails.
asio::awaitable<BleResult<void>> drop_link(PeripheralPtr p, Bounds b = {});
asio::awaitable<BleResult<void>> discover_services(PeripheralPtr p, Bounds b = {});
asio::awaitable<BleResult<core::Bytes>> read_characteristic(PeripheralPtr p,
                                                            platform::ble::Characteristic c,
                                                            Bounds b = {});
asio::awaitable<BleResult<void>> write_characteristic(PeripheralPtr p, platform::ble::Characteristic c,
                                                      core::Bytes value, platform::ble::WriteType type,
                                                      Bounds b = {});
asio::awaitable<BleResult<void>> subscribe(PeripheralPtr p, platform::ble::Characteristic c,
                                           Bounds b = {});
asio::awaitable<BleResult<void>> unsubscribe(PeripheralPtr p, platform::ble::Characteristic c,
                                             Bounds b = {});
// The peripheral's notification stream from now on.
asio::awaitable<BleResult<core::ChannelReceiver<platform::ble::Notification>>> open_notifications(PeripheralPtr p,
                                                                                                   Bounds b = {});

BleResult<platform::ble::Characteristic> find_characteristic(const platform::ble::Peripheral& p,
                                                             const core::Uuid& service,
                                                             const core::Uuid& characteristic);

// Accepts any hyphenation and either case; Other "invalid UUID: <text>" otherwise.
BleResult<core::Uuid> parse_uuid(std::string_view text);
// ASCII lower case, hyphens removed.
std::string compact_uuid_text(std::string_view text);

// --- The adapter's advertisement record -----------------------------------------------------

struct AdapterAdvertisement {
  std::uint8_t device_type = 0;
  bool bonded = false;
  std::string image_version;
  std::string device_id;
  bool legacy = false;
  bool operator==(const AdapterAdvertisement&) const = default;
};

struct FoundAdvertisement {
  AdapterAdvertisement advertisement;
  core::Bytes payload;
  bool preferred = false;
};

std::optional<AdapterAdvertisement> decode_adapter_manufacturer_data(std::span<const std::uint8_t> data);
std::optional<FoundAdvertisement> find_adapter_advertisement(
    const std::vector<std::pair<std::uint16_t, core::Bytes>>& manufacturer_data);
bool is_legacy_adapter(const std::optional<std::string>& local_name,
                       const std::vector<std::string>& compact_services);

}  // namespace zv::ble::central

namespace zv::ble::central {

// --- Scanning and lookup --------------------------------------------------------------------

struct DiscoveredDevice {
  std::string id;
  std::string address;
  std::vector<std::string> service_uuids;
  std::optional<std::string> name;
  std::optional<std::string> manufacturer_data;
  std::optional<AdapterAdvertisement> ondrel;
  PeripheralPtr peripheral;
  std::vector<std::pair<std::uint16_t, std::string>> manufacturer_data_by_id;
  std::int16_t rssi = 0;
  bool connectable = true;
};

// ASCII lower case, hyphens and colons removed.
std::string compact_id_text(std::string_view text);
std::string address_text(const platform::ble::PeripheralProperties& p);

using OnDevice = std::function<bool(const DiscoveredDevice&)>;
asio::awaitable<BleResult<std::vector<DiscoveredDevice>>> scan(AdapterPtr adapter,
                                                               std::optional<std::string> service_filter,
                                                               std::optional<std::chrono::nanoseconds> duration,
                                                               bool adapters_only, std::optional<OnDevice> on_device);
asio::awaitable<BleResult<PeripheralPtr>> wait_for_peripheral(AdapterPtr adapter, std::string target,
                                                              std::chrono::nanoseconds duration);
asio::awaitable<BleResult<std::optional<std::pair<PeripheralPtr, AdapterAdvertisement>>>> find_peripheral(
    AdapterPtr adapter, std::string target, std::chrono::nanoseconds duration);

}  // namespace zv::ble::central
