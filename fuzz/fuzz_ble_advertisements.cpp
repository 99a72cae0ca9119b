// Advertisements from arbitrary bytes, as a Bluetooth stack reports them while the program scans:
// a small stack in this program replays scan events and the properties of a few devices, and the
// program's own scan, adapter lookup and Joy-Con 2 discovery run over it. Whatever the devices
// advertise, each scan ends with every device once, an adapter's record decodes from the data it
// shows, a Joy-Con 2 candidate is what its Nintendo data says, and the listings write as JSON.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_joycon/discovery.hpp>
#include <zv/device_joycon/gen2.hpp>

#include "support/input.hpp"

namespace pb = zv::platform::ble;
namespace central = zv::ble::central;
namespace discovery = zv::device_joycon::discovery;
using zv::core::Bytes;

namespace {

// The whole population of the fake radio: events name these ids, the device map is keyed by them,
// and the last lookup may ask for one.
const std::string ids[] = {"AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02", "AA:BB:CC:DD:EE:03", "AA:BB:CC:DD:EE:04"};

// Completes at once with an error, so code that tries an operation this stack lacks gets a failure
// to handle and does not wait.
template <class T>
asio::awaitable<pb::BackendResult<T>> refused() {
  co_return std::unexpected(pb::BleBackendError{"not in this stack"});
}

// A device whose n-th properties read gives the n-th snapshot (the last one from then on).
class Device final : public pb::Peripheral {
 public:
  explicit Device(std::string id) : id_(std::move(id)) {}
  // Filled by radio_from, one entry for each event that names this device, in the order of the
  // events.
  std::vector<pb::PeripheralProperties> snapshots;
  // Counts reads since the last call of Radio::events, which sets it back to 0.
  std::size_t reads = 0;

  std::string id() const override { return id_; }
  asio::awaitable<pb::BackendResult<pb::PeripheralProperties>> properties() override {
    // Has to come before the line below: with no snapshots, size() - 1 wraps around to the largest
    // size_t and the index would run past the empty vector.
    if (snapshots.empty()) co_return pb::PeripheralProperties{};
    // With two snapshots, successive reads use index 0, 1, 1 and so on; the counter keeps growing
    // while the index stays at the last entry.
    co_return snapshots[std::min(reads++, snapshots.size() - 1)];
  }
  asio::awaitable<pb::BackendResult<void>> connect() override { return refused<void>(); }
  asio::awaitable<pb::BackendResult<void>> disconnect() override { return refused<void>(); }
  asio::awaitable<pb::BackendResult<bool>> is_connected() override { co_return false; }
  asio::awaitable<pb::BackendResult<void>> discover_services() override { return refused<void>(); }
  std::vector<pb::Service> services() const override { return {}; }
  asio::awaitable<pb::BackendResult<Bytes>> read(pb::Characteristic) override { return refused<Bytes>(); }
  asio::awaitable<pb::BackendResult<void>> write(pb::Characteristic, Bytes, pb::WriteType) override {
    return refused<void>();
  }
  asio::awaitable<pb::BackendResult<void>> subscribe(pb::Characteristic) override { return refused<void>(); }
  asio::awaitable<pb::BackendResult<void>> unsubscribe(pb::Characteristic) override { return refused<void>(); }
  asio::awaitable<pb::BackendResult<zv::core::ChannelReceiver<pb::Notification>>> notifications() override {
    return refused<zv::core::ChannelReceiver<pb::Notification>>();
  }

 private:
  std::string id_;
};

// Each scan hears the same events; a device's snapshots start over with it.
class Radio final : public pb::Adapter, public pb::Central, public std::enable_shared_from_this<Radio> {
 public:
  std::vector<pb::CentralEvent> events_heard;
  // An ordered map, so peripherals() lists the devices in the same order on every run of an input.
  std::map<std::string, std::shared_ptr<Device>> devices;

  asio::awaitable<pb::BackendResult<std::string>> adapter_info() override { co_return std::string("fuzz radio"); }
  asio::awaitable<pb::BackendResult<zv::core::ChannelReceiver<pb::CentralEvent>>> events() override {
    // Without this reset a second scan would start at the snapshot where the first one stopped,
    // and the two would not hear the same radio.
    for (auto& [id, d] : devices) d->reads = 0;
    // Room for the whole list, because the events are sent before the receiver is handed out and
    // nobody can drain the channel yet. The extra 1 keeps the capacity above zero when there are
    // no events.
    auto [tx, rx] = zv::core::make_channel<pb::CentralEvent>(events_heard.size() + 1);
    for (const auto& e : events_heard) (void)tx.send(e);
    co_return std::move(rx);
  }
  // Ignores the service filter and starts nothing: the events are already queued by events(), so a
  // filtered scan hears everything.
  asio::awaitable<pb::BackendResult<void>> start_scan(std::vector<zv::core::Uuid>) override {
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> stop_scan() override { co_return pb::BackendResult<void>{}; }
  asio::awaitable<pb::BackendResult<std::vector<std::shared_ptr<pb::Peripheral>>>> peripherals() override {
    std::vector<std::shared_ptr<pb::Peripheral>> out;
    for (auto& [id, d] : devices) out.push_back(d);
    co_return out;
  }
  asio::awaitable<pb::BackendResult<std::shared_ptr<pb::Peripheral>>> peripheral(std::string id) override {
    // Uses find because operator[] would add an empty pointer under the unknown id, which
    // peripherals() would then hand out.
    auto it = devices.find(id);
    if (it == devices.end()) co_return std::unexpected(pb::BleBackendError{"unknown device"});
    co_return std::shared_ptr<pb::Peripheral>(it->second);
  }
  asio::awaitable<pb::BackendResult<std::vector<std::shared_ptr<pb::Adapter>>>> adapters() override {
    // Needs the Radio to be owned by a shared_ptr, as radio_from makes it; on a plain object
    // shared_from_this throws.
    co_return std::vector<std::shared_ptr<pb::Adapter>>{shared_from_this()};
  }
};

// Returns up to three entries in a vector, so one company can appear twice with different
// payloads, and a payload can be empty.
std::vector<std::pair<std::uint16_t, Bytes>> manufacturer_data(zv::fuzz::Input& in) {
  std::vector<std::pair<std::uint16_t, Bytes>> out;
  const std::uint16_t companies[] = {0xFFFF, 0x0059, discovery::NINTENDO_MANUFACTURER_ID, 0x004C};
  for (auto n = in.in_range(0, 3); n > 0; --n) {
    // Half of the draws favour ids from the list, since a random 16-bit number would seldom hit
    // one that the program looks at.
    const std::uint16_t company =
        in.flag() ? in.pick(companies) : in.number<std::uint16_t>();
    out.emplace_back(company, in.bytes(in.in_range(0, 40)));
  }
  return out;
}

std::vector<zv::core::Uuid> services(zv::fuzz::Input& in) {
  std::vector<zv::core::Uuid> out;
  for (auto n = in.in_range(0, 2); n > 0; --n) {
    switch (in.in_range(0, 2)) {
      case 0:
        out.push_back(zv::ble::constants::smp_service_uuid());
        break;
      case 1:
        out.push_back(zv::ble::constants::handshake_service_uuid());
        break;
      default:
        // Only the first half of the UUID is drawn; the second stays fixed.
        out.push_back(zv::core::Uuid::from_u64_pair(in.number<std::uint64_t>(), 0x1000));
    }
  }
  return out;
}

// Fields are drawn in a fixed order, and that order is the input format: moving a draw gives every
// saved input another meaning. A field whose flag is off stays unset, so absent values are covered
// too.
pb::PeripheralProperties snapshot(zv::fuzz::Input& in) {
  pb::PeripheralProperties p;
  if (in.flag()) {
    std::array<std::uint8_t, 6> a{};
    for (auto& b : a) b = in.number<std::uint8_t>();
    p.address = a;
  }
  // The outer flag decides whether there is a type at all, the inner one which.
  if (in.flag()) p.address_type = in.flag() ? pb::AddressType::Public : pb::AddressType::Random;
  if (in.flag()) {
    const char* names[] = {"Joy-Con 2 (L)", "Joy-Con 2 (R)", "Tarnwise Link", "Joy-Con (L)"};
    // Names reach the program as UTF-8: the stack's text type.
    p.local_name = in.flag() ? std::string(in.pick(names))
                                    : zv::core::from_utf8_lossy(in.text(24));
  }
  // Takes the full signed 16-bit range, far beyond real signal strengths, to try the sorting at
  // its extremes.
  if (in.flag()) p.rssi = in.number<std::int16_t>();
  p.manufacturer_data = manufacturer_data(in);
  p.services = services(in);
  return p;
}

std::shared_ptr<Radio> radio_from(zv::fuzz::Input& in) {
  auto radio = std::make_shared<Radio>();
  // All devices exist even if no event names them; such a device reports default properties.
  for (const auto& id : ids) radio->devices[id] = std::make_shared<Device>(id);
  // Stops early when the input is used up, so a short input gives fewer events than the number
  // drawn, possibly none.
  for (auto n = in.in_range(1, 12); n > 0 && in.remaining() > 0; --n) {
    pb::CentralEvent e;
    // The kind is cast from a number between 0 and 7; an enumerator with a higher value would not
    // be drawn until the range is widened.
    e.kind = static_cast<pb::CentralEvent::Kind>(in.in_range(0, 7));
    // Now and then a device the stack does not know (gone by the time it is asked).
    e.id = in.in_range(0, 9) == 0 ? "00:00:00:00:00:00" : in.pick(ids);
    // Drawn separately from the snapshot below, so an event and its device's properties may
    // contradict each other.
    e.manufacturer_data = manufacturer_data(in);
    e.services = services(in);
    // Looks up e.id before the event is moved away in the next step. An unknown id gets no
    // snapshot, and none is drawn from the input.
    if (auto it = radio->devices.find(e.id); it != radio->devices.end()) it->second->snapshots.push_back(snapshot(in));
    radio->events_heard.push_back(std::move(e));
  }
  return radio;
}

void check_scan(const std::vector<central::DiscoveredDevice>& found) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& d = found[i];
    if (!seen.insert(d.id).second) zv::core::fatal("advertisement fuzz: a device listed twice");
    // Comparing neighbours is enough to prove the whole order. Equal strengths pass; -40 before
    // -60 passes, -60 before -40 fails.
    if (i > 0 && found[i - 1].rssi < d.rssi) zv::core::fatal("advertisement fuzz: not strongest first");
    // Legacy records are left out of this comparison and only have to write as JSON.
    if (d.ondrel && !d.ondrel->legacy) {
      std::optional<central::AdapterAdvertisement> again;
      if (d.manufacturer_data)
        if (auto bytes = zv::core::hex::decode(*d.manufacturer_data))
          again = central::decode_adapter_manufacturer_data(*bytes);
      // again is still empty when the device shows no manufacturer data or its hex does not
      // decode, so a record without a source fails here too.
      if (!again || *again != *d.ondrel) zv::core::fatal("advertisement fuzz: an adapter record not from its data");
      // Types 0 to 3 are accepted; a new adapter type means raising this bound.
      if (again->device_type > 3) zv::core::fatal("advertisement fuzz: an adapter of no known type");
    }
    (void)discovery::scan_device_to_json(d).dump();
  }
}

// Run on candidates from both routes: those picked out of a finished scan and those of the
// discovery's own scan.
void check_candidates(const std::vector<discovery::Gen2Candidate>& list) {
  for (const auto& c : list) {
    // A view into the candidate's own string, which stays valid because the list outlives the
    // loop.
    std::optional<std::string_view> name;
    if (c.name) name = *c.name;
    std::optional<zv::device_joycon::gen2::Gen2Classification> cls;
    if (auto bytes = zv::core::hex::decode(c.manufacturer_data_hex))
      cls = zv::device_joycon::gen2::classify_advertisement(*bytes, name);
    // An undecodable hex text leaves cls empty and counts as a mismatch. Otherwise family, side
    // and source must equal a fresh classification of the same bytes and name.
    if (!cls || cls->family != c.family || cls->side_hint != c.side_hint ||
        cls->classification_source != c.classification_source)
      zv::core::fatal("advertisement fuzz: a candidate is not what its data says");
    (void)c.to_json_value().dump();
    zv::core::json::Writer w{zv::core::json::Style::compact};
    c.serialize(w);
    // A candidate is found by its own id.
    auto found = discovery::find_candidate(list, c.id);
    // Asks only that the candidate found matches the normalized id, not that it is this very
    // element of the list.
    if (!found || !found->matches_selector(discovery::normalize_selector(c.id)))
      zv::core::fatal("advertisement fuzz: a candidate is not found by its id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  const bool adapters_only = in.flag();
  // An adapter's device id, as `--device-id` names it, and a device by address or name.
  const std::string adapter_id =
      in.flag() ? std::string("0011223344556677") : zv::core::hex::encode(in.bytes(8));
  // Asks either for an id the radio knows or for a name that snapshots may carry, so both ways of
  // naming a device are tried.
  const std::string device = in.flag() ? std::string(in.pick(ids)) : std::string("Joy-Con 2 (L)");
  auto radio = radio_from(in);
  asio::io_context io;
  // One time limit, shared by both scans and both lookups below.
  const auto bound = std::chrono::seconds(10);

  auto scanned = zv::core::run_to_end(
      io, central::scan(radio, std::nullopt, std::chrono::duration_cast<std::chrono::nanoseconds>(bound), adapters_only,
                        std::nullopt));
  // A failure is fatal because the radio's scan calls and its event stream all succeed.
  if (!scanned) zv::core::fatal("advertisement fuzz: the scan failed: " + scanned.error().message());
  check_scan(*scanned);
  check_candidates(discovery::collect_gen2_candidates(*scanned));
  for (const auto& d : discovery::retain_nintendo_devices(*scanned)) (void)discovery::scan_device_to_json(d).dump();

  // Scans the same radio again; events() replays the list and rewinds the snapshots.
  auto candidates = zv::core::run_to_end(io, discovery::scan_gen2_candidates(bound, radio));
  if (!candidates) zv::core::fatal("advertisement fuzz: the Joy-Con 2 scan failed: " + candidates.error().message());
  check_candidates(*candidates);

  auto adapter = zv::core::run_to_end(io, central::find_peripheral(radio, adapter_id, bound));
  if (!adapter) zv::core::fatal("advertisement fuzz: the adapter lookup failed: " + adapter.error().message());
  // Finding no adapter is fine. Both ids go through compact_id_text, so differences in spelling
  // that it removes do not count.
  if (*adapter && central::compact_id_text((*adapter)->second.device_id) != central::compact_id_text(adapter_id))
    zv::core::fatal("advertisement fuzz: found another adapter than the one asked for");
  (void)zv::core::run_to_end(io, central::wait_for_peripheral(radio, device, bound));
  // The result of the wait is dropped, since the device asked for may never have been heard; that
  // call only has to come to an end.
  return 0;
}
