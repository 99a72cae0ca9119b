// Scanning for devices and finding one by name, address or adapter device id.
#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>

namespace zv::ble::central {

namespace pb = zv::platform::ble;
using Kind = pb::CentralEvent::Kind;

namespace {

constexpr std::chrono::milliseconds setup_bound{20000};

bool counts(Kind k) {
  return k == Kind::DeviceDiscovered || k == Kind::DeviceUpdated || k == Kind::ManufacturerDataAdvertised ||
         k == Kind::ServiceDataAdvertised || k == Kind::ServicesAdvertised;
}

using Events = core::ChannelReceiver<pb::CentralEvent>;

struct Seen {
  PeripheralPtr peripheral;
  pb::PeripheralProperties props;
};

// The peripheral and properties an event names, with the event's own data merged.
asio::awaitable<std::optional<Seen>> resolve(AdapterPtr adapter, const pb::CentralEvent& e, bool merge) {
  auto p = co_await adapter->peripheral(e.id);
  if (!p) co_return std::nullopt;
  auto props = co_await (*p)->properties();
  if (!props) co_return std::nullopt;
  if (merge && e.kind == Kind::ManufacturerDataAdvertised) {
    for (const auto& [id, bytes] : e.manufacturer_data) {
      auto it = std::find_if(props->manufacturer_data.begin(), props->manufacturer_data.end(),
                             [&](const auto& m) { return m.first == id; });
      if (it != props->manufacturer_data.end()) it->second = bytes;
      else props->manufacturer_data.emplace_back(id, bytes);
    }
  }
  if (merge && e.kind == Kind::ServicesAdvertised)
    for (const auto& u : e.services)
      if (std::find(props->services.begin(), props->services.end(), u) == props->services.end())
        props->services.push_back(u);
  co_return Seen{*p, std::move(*props)};
}

asio::awaitable<BleResult<Events>> open_events(AdapterPtr adapter, bool bounded) {
  auto start = [](AdapterPtr a) -> asio::awaitable<BleResult<Events>> {
    auto ev = co_await a->events();
    if (!ev) co_return std::unexpected(BleError::adapter("events: " + ev.error().text));
    co_return std::move(*ev);
  };
  if (!bounded) co_return co_await start(adapter);
  BleError timed_out = BleError::timeout(20000);
  co_return co_await core::with_timeout(start(adapter), setup_bound, std::move(timed_out));
}

asio::awaitable<BleResult<void>> start_scan(AdapterPtr adapter, std::vector<core::Uuid> filter, bool bounded) {
  auto start = [](AdapterPtr a, std::vector<core::Uuid> f) -> asio::awaitable<BleResult<void>> {
    auto r = co_await a->start_scan(std::move(f));
    if (!r) co_return std::unexpected(BleError::adapter("start_scan: " + r.error().text));
    co_return BleResult<void>{};
  };
  if (!bounded) co_return co_await start(adapter, std::move(filter));
  BleError timed_out = BleError::timeout(20000);
  co_return co_await core::with_timeout(start(adapter, std::move(filter)), setup_bound, std::move(timed_out));
}

// Why the adapter's events ended before their time: the adapter or the stack is gone (its
// reason), or nothing is known to be wrong (nullopt).
asio::awaitable<std::optional<std::string>> why_events_ended(AdapterPtr adapter) {
  auto ask = [](AdapterPtr a) -> asio::awaitable<pb::BackendResult<std::string>> {
    co_return co_await a->adapter_info();
  };
  pb::BleBackendError no_answer{"the adapter does not answer"};
  auto info = co_await core::with_timeout(ask(std::move(adapter)), setup_bound, std::move(no_answer));
  if (info) co_return std::nullopt;
  co_return info.error().text;
}

// The error of a scan or lookup (`what`) whose events ended early, once its discovery is stopped:
// when the adapter or the stack is gone, what was heard until then would pass for a whole scan
// (or a lookup's "not found"), so it fails and says why. An adapter that still answers has only
// run out of things to tell: its scan keeps what it heard.
asio::awaitable<std::optional<BleError>> cut_short(AdapterPtr adapter, bool ended, std::string_view what) {
  if (!ended) co_return std::nullopt;
  auto why = co_await why_events_ended(std::move(adapter));
  if (!why) co_return std::nullopt;
  co_return BleError::adapter(fmt::format("the {} was cut short: {}", what, *why));
}

}  // namespace

std::string compact_id_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == ':') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::string address_text(const pb::PeripheralProperties& p) {
  if (p.address && std::any_of(p.address->begin(), p.address->end(), [](std::uint8_t b) { return b != 0; })) {
    const auto& a = *p.address;
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  if (p.address_type) return *p.address_type == pb::AddressType::Public ? "Public" : "Random";
  return "";
}

asio::awaitable<BleResult<std::vector<DiscoveredDevice>>> scan(AdapterPtr adapter, std::optional<std::string> service_filter,
                                                               std::optional<std::chrono::nanoseconds> duration,
                                                               bool adapters_only, std::optional<OnDevice> on_device) {
  auto events = co_await open_events(adapter, false);
  if (!events) co_return std::unexpected(events.error());
  std::vector<core::Uuid> filter;
  std::string filter_compact;
  if (service_filter) {
    auto u = parse_uuid(*service_filter);
    if (!u) co_return std::unexpected(u.error());
    filter.push_back(*u);
    filter_compact = compact_uuid_text(*service_filter);
  }
  auto started = co_await start_scan(adapter, filter, false);
  if (!started) co_return std::unexpected(started.error());

  std::map<std::string, DiscoveredDevice> devices;
  const auto smp = constants::smp_service_uuid().to_simple_string();
  const auto hs = constants::handshake_service_uuid().to_simple_string();
  bool ended = false;
  auto loop = [&]() -> asio::awaitable<void> {
    for (;;) {
      auto e = co_await events->recv();
      if (!e) {
        // Cancelled: the time ran out. Closed: the stream ended before it.
        ended = e.error() == core::ChannelError::closed;
        co_return;
      }
      if (!counts(e->kind)) continue;
      auto seen = co_await resolve(adapter, *e, true);
      if (!seen) continue;
      const auto id = seen->peripheral->id();
      auto prev = devices.find(id);
      const bool is_new = prev == devices.end();
      const bool had_ondrel = !is_new && prev->second.ondrel.has_value();
      DiscoveredDevice d;
      d.id = id;
      d.address = address_text(seen->props);
      for (const auto& u : seen->props.services) d.service_uuids.push_back(u.to_simple_string());
      const bool known_service = std::any_of(d.service_uuids.begin(), d.service_uuids.end(),
                                             [&](const std::string& s) { return s == smp || s == hs; });
      auto found = find_adapter_advertisement(seen->props.manufacturer_data);
      if (found && (found->preferred || known_service)) {
        d.ondrel = found->advertisement;
        d.manufacturer_data = core::hex::encode(found->payload);
      } else if (is_legacy_adapter(seen->props.local_name, d.service_uuids)) {
        d.ondrel = AdapterAdvertisement{1, false, "?", "(legacy)", true};
      }
      if (service_filter && std::find(d.service_uuids.begin(), d.service_uuids.end(), filter_compact) == d.service_uuids.end())
        continue;
      if (adapters_only && !d.ondrel) continue;
      d.name = seen->props.local_name;
      d.peripheral = seen->peripheral;
      for (const auto& [cid, bytes] : seen->props.manufacturer_data) d.manufacturer_data_by_id.emplace_back(cid, core::hex::encode(bytes));
      d.rssi = seen->props.rssi.value_or(0);
      bool stop = false;
      if (on_device && *on_device && (is_new || (d.ondrel && !had_ondrel))) stop = (*on_device)(d);
      devices[id] = std::move(d);
      if (stop) co_return;
    }
  };
  (void)co_await core::finished_within(loop(), duration.value_or(std::chrono::seconds(10)));
  (void)co_await adapter->stop_scan();
  auto short_of_time = co_await cut_short(adapter, ended, "scan");
  if (short_of_time) co_return std::unexpected(std::move(*short_of_time));
  std::vector<DiscoveredDevice> out;
  for (auto& [id, d] : devices) out.push_back(std::move(d));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.rssi > b.rssi; });
  co_return out;
}

namespace {

// What a lookup heard: the first device `matches` took, whether the adapter's events ended
// before the time ran out, and whether the caller was stopped meanwhile.
struct Heard {
  std::optional<Seen> match;
  bool ended = false;
  bool stopped = false;
};

// The lookup both searches share: its events and its discovery, each event that counts until
// `matches` takes one, the time runs out, the events end or the caller is stopped, and the end
// of its discovery, found or not (left running, it would hold the radio, and BlueZ's discovery
// session, for as long as the process lives).
asio::awaitable<BleResult<Heard>> look_for(AdapterPtr adapter, std::chrono::nanoseconds duration,
                                           std::function<bool(const Seen&)> matches) {
  // A stopped caller starts nothing: a stop that came between two waits cancelled none of them.
  Heard heard;
  heard.stopped = co_await core::cancellation_requested();
  if (heard.stopped) co_return heard;
  auto events = co_await open_events(adapter, true);
  if (!events) co_return std::unexpected(events.error());
  auto started = co_await start_scan(adapter, {}, true);
  if (!started) co_return std::unexpected(started.error());
  auto loop = [&]() -> asio::awaitable<void> {
    for (;;) {
      // A stop that came while an event was resolved cancelled that request, not this wait.
      const bool stop = co_await core::cancellation_requested();
      if (stop) co_return;
      auto e = co_await events->recv();
      if (!e) {
        // Cancelled: the time ran out or the caller was stopped. Closed: the stream ended.
        heard.ended = e.error() == core::ChannelError::closed;
        co_return;
      }
      if (!counts(e->kind)) continue;
      auto seen = co_await resolve(adapter, *e, false);
      if (!seen || !matches(*seen)) continue;
      heard.match = std::move(seen);
      co_return;
    }
  };
  (void)co_await core::finished_within(loop(), duration);
  heard.stopped = co_await core::cancellation_requested();
  (void)co_await adapter->stop_scan();
  co_return heard;
}

// The error of a lookup that found nothing, other than its own "nothing": the caller was stopped
// (what it did not hear is not missing, and nothing may follow), or the adapter's events were cut
// short.
asio::awaitable<std::optional<BleError>> lookup_failure(AdapterPtr adapter, const Heard& heard) {
  if (heard.stopped) co_return BleError::cancelled();
  co_return co_await cut_short(std::move(adapter), heard.ended && !heard.match, "search");
}

}  // namespace

asio::awaitable<BleResult<PeripheralPtr>> wait_for_peripheral(AdapterPtr adapter, std::string target,
                                                              std::chrono::nanoseconds duration) {
  const auto want = compact_id_text(target);
  std::function<bool(const Seen&)> matches = [&want](const Seen& seen) {
    return compact_id_text(seen.peripheral->id()) == want || compact_id_text(address_text(seen.props)) == want ||
           compact_id_text(seen.props.local_name.value_or("")) == want;
  };
  auto heard = co_await look_for(adapter, duration, std::move(matches));
  if (!heard) co_return std::unexpected(heard.error());
  auto failure = co_await lookup_failure(adapter, *heard);
  if (failure) co_return std::unexpected(std::move(*failure));
  if (heard->match) co_return std::move(heard->match->peripheral);
  co_return std::unexpected(BleError::device_not_found(target));
}

asio::awaitable<BleResult<std::optional<std::pair<PeripheralPtr, AdapterAdvertisement>>>> find_peripheral(
    AdapterPtr adapter, std::string target, std::chrono::nanoseconds duration) {
  const auto want = compact_id_text(target);
  std::optional<AdapterAdvertisement> advertisement;
  std::function<bool(const Seen&)> matches = [&](const Seen& seen) {
    auto found = find_adapter_advertisement(seen.props.manufacturer_data);
    if (!found || compact_id_text(found->advertisement.device_id) != want) return false;
    advertisement = std::move(found->advertisement);
    return true;
  };
  auto heard = co_await look_for(adapter, duration, std::move(matches));
  if (!heard) co_return std::unexpected(heard.error());
  auto failure = co_await lookup_failure(adapter, *heard);
  if (failure) co_return std::unexpected(std::move(*failure));
  std::optional<std::pair<PeripheralPtr, AdapterAdvertisement>> match;
  if (heard->match) match.emplace(std::move(heard->match->peripheral), std::move(*advertisement));
  co_return match;
}

}  // namespace zv::ble::central
