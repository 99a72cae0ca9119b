// Frames and value forms of the virtual Bluetooth stack, shared by its client and server.
#include <zv/platform/ble_virtual.hpp>

namespace zv::platform::ble::wire {

namespace cb = zv::core::cbor;

namespace {

// Each pair becomes its own two-element array, in list order with duplicates kept: key 5 with
// bytes 01 02 is written as [[5, h'0102']]. An empty list gives an empty array rather than null,
// which is what `pairs_u16_from` requires.
cb::CborValue pairs_u16(const std::vector<std::pair<std::uint16_t, core::Bytes>>& list) {
  cb::CborArray a;
  for (const auto& [k, v] : list) a.emplace_back(cb::CborArray{cb::CborValue::unsigned_integer(k), cb::CborValue::bytes(v)});
  return a;
}

cb::CborValue pairs_uuid(const std::vector<std::pair<core::Uuid, core::Bytes>>& list) {
  cb::CborArray a;
  for (const auto& [k, v] : list) a.emplace_back(cb::CborArray{to_value(k), cb::CborValue::bytes(v)});
  return a;
}

// One malformed entry rejects the whole list. An empty array is valid and returns an empty vector,
// so callers must tell that apart from nullopt.
std::optional<std::vector<std::pair<std::uint16_t, core::Bytes>>> pairs_u16_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a) return std::nullopt;
  std::vector<std::pair<std::uint16_t, core::Bytes>> out;
  for (const auto& item : *a) {
    const auto* p = item.get_if<cb::CborArray>();
    if (!p || p->size() != 2) return std::nullopt;
    const auto* k = (*p)[0].get_if<cb::CborInteger>();
    const auto* b = (*p)[1].get_if<cb::CborBytes>();
    // The range test has to come before the cast below: 65536 would otherwise narrow to key 0 and
    // pass as a real entry.
    if (!k || !b || k->negative || k->raw > 0xFFFF) return std::nullopt;
    out.emplace_back(static_cast<std::uint16_t>(k->raw), *b);
  }
  return out;
}

// Same contract as `pairs_u16_from`, with the key check left to `uuid_from`.
std::optional<std::vector<std::pair<core::Uuid, core::Bytes>>> pairs_uuid_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a) return std::nullopt;
  std::vector<std::pair<core::Uuid, core::Bytes>> out;
  for (const auto& item : *a) {
    const auto* p = item.get_if<cb::CborArray>();
    if (!p || p->size() != 2) return std::nullopt;
    auto u = uuid_from((*p)[0]);
    const auto* b = (*p)[1].get_if<cb::CborBytes>();
    if (!u || !b) return std::nullopt;
    out.emplace_back(*u, *b);
  }
  return out;
}

// Fields of a record array, each read once in order.
class Record {
 public:
  // Keeps a pointer into `v`, so the value must outlive the record. A value that is not an array
  // leaves the pointer null, which only `valid` tests.
  explicit Record(const cb::CborValue& v) : a_(v.get_if<cb::CborArray>()) {}
  // The length must match exactly, so a record with extra trailing fields is refused too. Call
  // this before any field access, because the accessors below dereference the array unchecked.
  bool valid(std::size_t n) const { return a_ && a_->size() == n; }
  const cb::CborValue& operator[](std::size_t i) const { return (*a_)[i]; }
  // A field of another type, null included, gives nullopt instead of an error; `properties_from`
  // uses that to read an optional number.
  std::optional<std::uint64_t> u64(std::size_t i) const {
    const auto* n = (*a_)[i].get_if<cb::CborInteger>();
    if (!n) return std::nullopt;
    return n->to_u64();
  }

 private:
  const cb::CborArray* a_;
};

}  // namespace

// Precondition: the message is not empty and its first element is an integer, the number of the
// kind.
Kind kind_of(const Message& m) { return static_cast<Kind>(m[0].get_if<cb::CborInteger>()->raw); }

// A bad value is reported through `fail()`, and the default Uuid returned with it is only a
// filler: the result alone does not tell the caller that decoding failed.
core::Uuid Fields::uuid() {
  auto u = uuid_from(value());
  if (!u) {
    fail();
    return {};
  }
  return *u;
}

cb::CborValue to_value(const core::Uuid& u) { return cb::CborValue::bytes(u.bytes()); }

// The length test guards the copy into the fixed 16-byte array; shorter and longer byte strings
// are both refused.
std::optional<core::Uuid> uuid_from(const cb::CborValue& v) {
  const auto* b = v.get_if<cb::CborBytes>();
  if (!b || b->size() != 16) return std::nullopt;
  std::array<std::uint8_t, 16> a{};
  std::copy(b->begin(), b->end(), a.begin());
  return core::Uuid(a);
}

cb::CborValue to_value(const std::vector<core::Uuid>& list) {
  cb::CborArray a;
  for (const auto& u : list) a.push_back(to_value(u));
  return a;
}

std::optional<std::vector<core::Uuid>> uuids_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a) return std::nullopt;
  std::vector<core::Uuid> out;
  for (const auto& item : *a) {
    auto u = uuid_from(item);
    if (!u) return std::nullopt;
    out.push_back(*u);
  }
  return out;
}

// Fields are positional, with no names on the wire. `characteristic_from` reads them by the same
// indexes and insists on four, so a change of order or count must be made in both.
cb::CborValue to_value(const Characteristic& c) {
  return cb::CborArray{to_value(c.uuid), to_value(c.service_uuid), cb::CborValue::unsigned_integer(c.properties),
                       to_value(c.descriptors)};
}

std::optional<Characteristic> characteristic_from(const cb::CborValue& v) {
  Record r(v);
  if (!r.valid(4)) return std::nullopt;
  auto u = uuid_from(r[0]);
  auto s = uuid_from(r[1]);
  auto p = r.u64(2);
  auto d = uuids_from(r[3]);
  // Properties must fit one byte: 0x102 is refused here, where the cast would have turned it into
  // 0x02.
  if (!u || !s || !p || *p > 0xFF || !d) return std::nullopt;
  return Characteristic{*u, *s, static_cast<std::uint8_t>(*p), std::move(*d)};
}

cb::CborValue to_value(const Service& s) {
  cb::CborArray chars;
  for (const auto& c : s.characteristics) chars.push_back(to_value(c));
  return cb::CborArray{to_value(s.uuid), cb::CborValue::boolean(s.primary), std::move(chars)};
}

// Reads an array of services, while the encoder above writes a single one, so the sender has to
// wrap its services in an array. A bad characteristic anywhere discards the entire result.
std::optional<std::vector<Service>> services_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a) return std::nullopt;
  std::vector<Service> out;
  for (const auto& item : *a) {
    Record r(item);
    if (!r.valid(3)) return std::nullopt;
    auto u = uuid_from(r[0]);
    const auto* primary = r[1].get_if<bool>();
    const auto* chars = r[2].get_if<cb::CborArray>();
    if (!u || !primary || !chars) return std::nullopt;
    Service s{*u, *primary, {}};
    for (const auto& c : *chars) {
      auto ch = characteristic_from(c);
      if (!ch) return std::nullopt;
      s.characteristics.push_back(std::move(*ch));
    }
    out.push_back(std::move(s));
  }
  return out;
}

// An unset optional is written as null instead of being left out, so the record always has seven
// elements and every field keeps its index.
cb::CborValue to_value(const PeripheralProperties& p) {
  // The value argument is evaluated even when `has` is false, so each call below must build it
  // without reading an empty optional. The flag, not the value, decides: an RSSI of 0 that is set
  // is sent as 0, an unset one as null.
  auto opt = [](bool has, cb::CborValue v) { return has ? std::move(v) : cb::CborValue::null(); };
  return cb::CborArray{
      opt(p.address.has_value(), p.address ? cb::CborValue::bytes(*p.address) : cb::CborValue{}),
      opt(p.address_type.has_value(),
          cb::CborValue::unsigned_integer(p.address_type ? static_cast<std::uint64_t>(*p.address_type) : 0)),
      opt(p.local_name.has_value(), cb::CborValue::text(p.local_name.value_or(""))),
      opt(p.rssi.has_value(), cb::CborValue::integer(p.rssi.value_or(0))),
      pairs_u16(p.manufacturer_data),
      pairs_uuid(p.service_data),
      to_value(p.services)};
}

std::optional<PeripheralProperties> properties_from(const cb::CborValue& v) {
  Record r(v);
  if (!r.valid(7)) return std::nullopt;
  PeripheralProperties p;
  // Null, or any other type, leaves the address unset; a byte string of the wrong length rejects
  // the whole record.
  if (const auto* a = r[0].get_if<cb::CborBytes>()) {
    if (a->size() != 6) return std::nullopt;
    std::array<std::uint8_t, 6> addr{};
    std::copy(a->begin(), a->end(), addr.begin());
    p.address = addr;
  }
  if (auto t = r.u64(1)) {
    if (*t > 1) return std::nullopt;
    p.address_type = static_cast<AddressType>(*t);
  }
  if (const auto* n = r[2].get_if<std::string>()) p.local_name = *n;
  if (const auto* i = r[3].get_if<cb::CborInteger>()) {
    auto x = i->to_i64();
    // Checked before narrowing: -70 passes, while 40000 is refused instead of wrapping to -25536.
    if (!x || *x < INT16_MIN || *x > INT16_MAX) return std::nullopt;
    p.rssi = static_cast<std::int16_t>(*x);
  }
  // Unlike the fields above, these three lists are required; a peer with nothing to report sends
  // empty arrays.
  auto m = pairs_u16_from(r[4]);
  auto s = pairs_uuid_from(r[5]);
  auto u = uuids_from(r[6]);
  if (!m || !s || !u) return std::nullopt;
  p.manufacturer_data = std::move(*m);
  p.service_data = std::move(*s);
  p.services = std::move(*u);
  return p;
}

cb::CborValue to_value(const CentralEvent& e) {
  return cb::CborArray{cb::CborValue::unsigned_integer(static_cast<std::uint64_t>(e.kind)), cb::CborValue::text(e.id),
                       pairs_u16(e.manufacturer_data), pairs_uuid(e.service_data), to_value(e.services)};
}

std::optional<CentralEvent> event_from(const cb::CborValue& v) {
  Record r(v);
  if (!r.valid(5)) return std::nullopt;
  auto k = r.u64(0);
  const auto* id = r[1].get_if<std::string>();
  auto m = pairs_u16_from(r[2]);
  auto s = pairs_uuid_from(r[3]);
  auto u = uuids_from(r[4]);
  // `StateChanged` serves as the upper bound of the valid kinds, so an enumerator placed after it
  // would be refused until this test changes.
  if (!k || *k > static_cast<std::uint64_t>(CentralEvent::Kind::StateChanged) || !id || !m || !s || !u)
    return std::nullopt;
  return CentralEvent{static_cast<CentralEvent::Kind>(*k), *id, std::move(*m), std::move(*s), std::move(*u)};
}

// Characteristics go out as bare [uuid, properties] pairs, without the service UUID and
// descriptors that a `Characteristic` record carries, so the two forms cannot be decoded by each
// other's reader.
cb::CborValue to_value(const LocalService& s) {
  cb::CborArray chars;
  for (const auto& c : s.characteristics)
    chars.emplace_back(cb::CborArray{to_value(c.uuid), cb::CborValue::unsigned_integer(c.properties)});
  return cb::CborArray{to_value(s.uuid), std::move(chars)};
}

std::optional<LocalService> local_service_from(const cb::CborValue& v) {
  Record r(v);
  if (!r.valid(2)) return std::nullopt;
  auto u = uuid_from(r[0]);
  const auto* chars = r[1].get_if<cb::CborArray>();
  if (!u || !chars) return std::nullopt;
  LocalService s{*u, {}};
  for (const auto& c : *chars) {
    Record cr(c);
    if (!cr.valid(2)) return std::nullopt;
    auto cu = uuid_from(cr[0]);
    auto p = cr.u64(1);
    if (!cu || !p || *p > 0xFF) return std::nullopt;
    s.characteristics.push_back(LocalCharacteristic{*cu, static_cast<std::uint8_t>(*p)});
  }
  return s;
}

// The name is always text, even when empty; `advertisement_from` refuses null here, unlike the
// optional name in `PeripheralProperties`.
cb::CborValue to_value(const AdvertisementData& a) {
  return cb::CborArray{to_value(a.service), cb::CborValue::text(a.local_name), pairs_u16(a.manufacturer_data)};
}

std::optional<AdvertisementData> advertisement_from(const cb::CborValue& v) {
  Record r(v);
  if (!r.valid(3)) return std::nullopt;
  auto u = uuid_from(r[0]);
  const auto* name = r[1].get_if<std::string>();
  auto m = pairs_u16_from(r[2]);
  if (!u || !name || !m) return std::nullopt;
  return AdvertisementData{*u, *name, std::move(*m)};
}

}  // namespace zv::platform::ble::wire
