/*
 * Converts between the fake BlueZ's property maps and sd-bus messages. Writing nests: each
 * interface becomes a dictionary entry holding its properties, and each property a name followed
 * by a variant. The writers append nothing more after the first negative sd-bus result and hand
 * that result back. Reading starts at the message's current position and moves it on, so callers
 * must read fields in the order they lie in the message. read_bytes and read_props give an empty
 * result when the array they expect is not next.
 */
#include "wire.hpp"

namespace zv::testkit::fake_bluez_wire {

int append_bytes(sd_bus_message* m, const core::Bytes& b) {
  return sd_bus_message_append_array(m, 'y', b.data(), b.size());
}

// The alternative held by the variant selects the overload, and with it the D-Bus signature: a
// std::string goes out as s, an ObjPath as o.
int append_value(sd_bus_message* m, const Value& v) {
  struct Writer {
    sd_bus_message* m;
    int open(const char* sig) { return sd_bus_message_open_container(m, 'v', sig); }
    // A negative r passes through untouched, so calls can be nested: close(close(r)) ends the
    // array and then the variant, and still reports the first error.
    int close(int r) { return r < 0 ? r : sd_bus_message_close_container(m); }
    // sd-bus takes a D-Bus boolean from the variable arguments as an int, hence the 1 or 0.
    int operator()(bool b) { return sd_bus_message_append(m, "v", "b", b ? 1 : 0); }
    int operator()(std::int16_t n) { return sd_bus_message_append(m, "v", "n", n); }
    int operator()(std::uint16_t q) { return sd_bus_message_append(m, "v", "q", q); }
    int operator()(const std::string& s) { return sd_bus_message_append(m, "v", "s", s.c_str()); }
    int operator()(const ObjPath& o) { return sd_bus_message_append(m, "v", "o", o.path.c_str()); }
    int operator()(const std::vector<std::string>& list) {
      int r = open("as");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
      for (const auto& s : list)
        if (r >= 0) r = sd_bus_message_append(m, "s", s.c_str());
      return close(close(r));
    }
    int operator()(const core::Bytes& b) {
      int r = open("ay");
      if (r >= 0) r = append_bytes(m, b);
      return close(r);
    }
    int operator()(const MfData& d) {
      int r = open("a{qv}");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{qv}");
      for (const auto& [k, b] : d) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "qv");
        if (r >= 0) r = sd_bus_message_append(m, "q", k);
        // The entry's value is itself a variant, so the overload for bytes is reused to wrap the
        // data as ay.
        if (r >= 0) r = (*this)(b);
        r = close(r);
      }
      return close(close(r));
    }
    int operator()(const SvcData& d) {
      int r = open("a{sv}");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
      for (const auto& [k, b] : d) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", k.c_str());
        if (r >= 0) r = (*this)(b);
        r = close(r);
      }
      return close(close(r));
    }
  };
  return std::visit(Writer{m}, v);
}

int append_props(sd_bus_message* m, const Props& props, const std::set<std::string>* only) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& [k, v] : props) {
    // A null filter lets every property through; a name in the filter that props lacks adds
    // nothing.
    if (only && !only->contains(k)) continue;
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", k.c_str());
    if (r >= 0) r = append_value(m, v);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int append_ifaces(sd_bus_message* m, const Ifaces& ifaces) {
  int r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
  for (const auto& [name, props] : ifaces) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
    if (r >= 0) r = append_props(m, props);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// sd-bus hands out a pointer into the message's own memory, so the bytes are copied before the
// message can go away. A failed read and an empty array both come back as empty.
core::Bytes read_bytes(sd_bus_message* m) {
  const void* p = nullptr;
  std::size_t n = 0;
  if (sd_bus_message_read_array(m, 'y', &p, &n) < 0) return {};
  const auto* b = static_cast<const std::uint8_t*>(p);
  return core::Bytes(b, b + n);
}

Props read_props(sd_bus_message* m) {
  Props out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
  // Entering gives 0 at the end of the array and a negative value on an error; both end the loop.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* k = nullptr;
    sd_bus_message_read(m, "s", &k);
    // A value of an unsupported type has been consumed by now, so only its key is missing from the
    // result. A repeated key keeps its last value.
    if (auto v = read_value(m)) out[k] = std::move(*v);
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return out;
}

std::optional<Value> read_value(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v') return std::nullopt;
  const std::string sig = contents;
  sd_bus_message_enter_container(m, 'v', contents);
  std::optional<Value> out;
  if (sig == "b") {
    int b = 0;
    sd_bus_message_read(m, "b", &b);
    out = b != 0;
  } else if (sig == "n") {
    std::int16_t n = 0;
    sd_bus_message_read(m, "n", &n);
    out = n;
  } else if (sig == "q") {
    std::uint16_t q = 0;
    sd_bus_message_read(m, "q", &q);
    out = q;
  } else if (sig == "s" || sig == "o") {
    // An object path comes back as a std::string, not an ObjPath, so prop_or must be asked for
    // std::string.
    const char* s = nullptr;
    sd_bus_message_read(m, sig.c_str(), &s);
    out = std::string(s ? s : "");
  } else if (sig == "as" || sig == "ao") {
    std::vector<std::string> list;
    // Dropping the leading a leaves the element type: "ao" gives "o".
    sd_bus_message_enter_container(m, 'a', sig.c_str() + 1);
    const char* s = nullptr;
    while (sd_bus_message_read(m, sig.c_str() + 1, &s) > 0) list.emplace_back(s);
    sd_bus_message_exit_container(m);
    out = std::move(list);
  } else if (sig == "ay") {
    out = read_bytes(m);
  } else if (sig == "a{qv}") {
    MfData d;
    sd_bus_message_enter_container(m, 'a', "{qv}");
    while (sd_bus_message_enter_container(m, 'e', "qv") > 0) {
      std::uint16_t k = 0;
      sd_bus_message_read(m, "q", &k);
      auto v = read_value(m);
      if (v && std::holds_alternative<core::Bytes>(*v)) d.emplace_back(k, std::get<core::Bytes>(*v));
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    out = std::move(d);
  } else {
    // sd-bus refuses to leave a container with unread contents, so they are skipped first; the
    // next read then starts after this variant.
    sd_bus_message_skip(m, sig.c_str());
  }
  sd_bus_message_exit_container(m);
  return out;
}

std::string hex4(unsigned n) {
  char buf[8];
  // Only the low 16 bits count: 0x1002a gives "002a".
  std::snprintf(buf, sizeof buf, "%04x", n & 0xffffu);
  return buf;
}

}  // namespace zv::testkit::fake_bluez_wire
