#include <zv/testkit/virtual_adapter_dfu.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/cbor.hpp>
#include <zv/core/sha256.hpp>
#include <zv/protocol/smp.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;
namespace k = zv::ble::constants;
namespace dfu = zv::ble::dfu;
namespace cb = zv::core::cbor;

namespace {
const std::array<std::uint8_t, 32> primary_hash{1, 2, 3, 4};
// The code a request gets that would touch a secondary slot pending its boot ("Bad state").
constexpr std::int64_t in_use_rc = 6;

// The next whole request at the start of `rx`: nothing while it is incomplete, an error for one
// that does not read. The host's reply reader refuses bodies over 4096 bytes, which an upload
// request with a 4096-byte chunk and its map keys exceeds; a server takes every length its
// 16-bit header field can state.
zv::ble::BleResult<std::optional<dfu::SmpReply>> take_request(core::Bytes& rx) {
  const auto h = zv::protocol::smp::decode_header(rx);
  if (!h) return std::optional<dfu::SmpReply>{};
  const std::size_t size = zv::protocol::smp::smp_header_size + h->len;
  if (rx.size() < size) return std::optional<dfu::SmpReply>{};
  auto r = dfu::parse_smp_frame(std::span(rx).first(size));
  if (!r) return std::unexpected(r.error());
  rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(size));
  return std::optional<dfu::SmpReply>(std::move(*r));
}

using Step = SmpRefusal::Step;

constexpr std::pair<std::string_view, Step> step_names[] = {
    {"state", Step::state}, {"upload", Step::upload}, {"test", Step::test},   {"confirm", Step::confirm},
    {"erase", Step::erase}, {"reset", Step::reset},   {"echo", Step::echo},
};

std::optional<Step> step_named(std::string_view name) {
  const auto named = std::ranges::find(step_names, name, &std::pair<std::string_view, Step>::first);
  if (named == std::end(step_names)) return std::nullopt;
  return named->second;
}

// The step a request stands for, or nothing for one the server does not know.
std::optional<Step> step_of(const dfu::SmpReply& r) {
  if (r.group == 0 && r.id == 0) return Step::echo;
  if (r.group == 0 && r.id == 5) return Step::reset;
  if (r.group == 1 && r.id == 1) return Step::upload;
  if (r.group == 1 && r.id == 5) return Step::erase;
  if (r.group == 1 && r.id == 0 && r.op == 0) return Step::state;
  if (r.group == 1 && r.id == 0) {
    const auto c = r.body.find("confirm");
    const bool* yes = c != r.body.end() ? c->second.get_if<bool>() : nullptr;
    return yes && *yes ? Step::confirm : Step::test;
  }
  return std::nullopt;
}

// The body that refuses a request of `group` as `refusal` says.
dfu::SmpRequestBody refusal_body(const SmpRefusal& refusal, std::uint16_t group) {
  dfu::SmpRequestBody body;
  if (refusal.form == SmpRefusal::Form::rc) {
    body.emplace_back("rc", cb::CborValue::integer(refusal.code));
  } else {
    cb::CborMap err{{cb::CborValue::text("rc"), cb::CborValue::integer(refusal.code)},
                    {cb::CborValue::text("group"), cb::CborValue::unsigned_integer(group)}};
    body.emplace_back("err", cb::CborValue(std::move(err)));
  }
  if (refusal.reason) body.emplace_back("rsn", cb::CborValue::text(*refusal.reason));
  return body;
}

}  // namespace

std::optional<SmpRefusal> parse_smp_refusal(std::string_view text) {
  SmpRefusal out;
  const auto c1 = text.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const auto c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  const auto c3 = text.find(':', c2 + 1);
  const auto step = text.substr(0, c1);
  const auto form = text.substr(c1 + 1, c2 - c1 - 1);
  const auto code = text.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1);
  const auto named = step_named(step);
  if (!named) return std::nullopt;
  out.step = *named;
  if (form == "rc") out.form = SmpRefusal::Form::rc;
  else if (form == "err") out.form = SmpRefusal::Form::err;
  else return std::nullopt;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), out.code);
  if (code.empty() || ec != std::errc{} || end != code.data() + code.size()) return std::nullopt;
  if (c3 != std::string_view::npos) out.reason = std::string(text.substr(c3 + 1));
  return out;
}

std::optional<LateReply> parse_late_reply(std::string_view text) {
  if (text == "mismatch") return LateReply{};
  if (text == "match") return LateReply{.match = true};
  if (text == "end") return LateReply{.no_verdict = true};
  auto refusal = parse_smp_refusal("upload:" + std::string(text));
  if (!refusal) return std::nullopt;
  return LateReply{.refusal = std::move(refusal)};
}

namespace {

// Reads one VALUE of parse_smp_malformed from the front of `text`, which it consumes.
class ValueReader {
 public:
  explicit ValueReader(std::string_view text) : text_(text) {}
  bool done() const { return text_.empty(); }

  std::optional<cb::CborValue> value(int depth = 0) {
    if (depth > 8 || text_.empty()) return std::nullopt;
    if (take('"')) {
      const auto end = text_.find('"');
      if (end == std::string_view::npos) return std::nullopt;
      auto v = cb::CborValue::text(text_.substr(0, end));
      text_.remove_prefix(end + 1);
      return v;
    }
    if (take('[')) {
      cb::CborArray items;
      if (take(']')) return cb::CborValue(std::move(items));
      do {
        auto v = value(depth + 1);
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      } while (take(','));
      if (!take(']')) return std::nullopt;
      return cb::CborValue(std::move(items));
    }
    if (take('{')) {
      cb::CborMap entries;
      if (take('}')) return cb::CborValue(std::move(entries));
      do {
        const auto colon = text_.find(':');
        if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
        auto key = cb::CborValue::text(text_.substr(0, colon));
        text_.remove_prefix(colon + 1);
        auto v = value(depth + 1);
        if (!v) return std::nullopt;
        entries.emplace_back(std::move(key), std::move(*v));
      } while (take(','));
      if (!take('}')) return std::nullopt;
      return cb::CborValue(std::move(entries));
    }
    if (word("true")) return cb::CborValue::boolean(true);
    if (word("false")) return cb::CborValue::boolean(false);
    if (word("null")) return cb::CborValue::null();
    if (word("big:")) return bignum(2);
    if (word("-big:")) return bignum(3);
    return number();
  }

 private:
  bool take(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }
  bool word(std::string_view w) {
    if (!text_.starts_with(w)) return false;
    text_.remove_prefix(w.size());
    return true;
  }
  std::optional<cb::CborValue> bignum(std::uint64_t tag) {
    const auto n = std::min(text_.find_first_not_of("0123456789abcdefABCDEF"), text_.size());
    if (n == 0 || n % 2 != 0) return std::nullopt;
    cb::CborBytes bytes;
    for (std::size_t i = 0; i < n; i += 2) {
      std::uint8_t b = 0;
      std::from_chars(text_.data() + i, text_.data() + i + 2, b, 16);
      bytes.push_back(b);
    }
    text_.remove_prefix(n);
    return cb::CborValue(cb::CborTagged(tag, cb::CborValue(std::move(bytes))));
  }
  std::optional<cb::CborValue> number() {
    const bool negative = text_.starts_with('-');
    const auto digits = text_.substr(negative ? 1 : 0);
    const auto n = std::min(digits.find_first_not_of("0123456789"), digits.size());
    if (n == 0) return std::nullopt;
    if (n < digits.size() && digits[n] == '.') {
      double d = 0;
      const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), d);
      if (ec != std::errc{}) return std::nullopt;
      text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
      return cb::CborValue::floating(d);
    }
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + n, magnitude);
    std::optional<cb::CborInteger> out;
    if (ec == std::errc{} && !negative)
      out = cb::CborInteger{.negative = false, .raw = magnitude};
    else if (ec == std::errc{} && magnitude != 0)
      out = cb::CborInteger{.negative = true, .raw = magnitude - 1};
    else if (ec == std::errc{})
      out = cb::CborInteger{};
    // -2^64, the one negative CBOR integer whose magnitude does not fit 64 bits.
    else if (negative && digits.substr(0, n) == "18446744073709551616")
      out = cb::CborInteger{.negative = true, .raw = UINT64_MAX};
    if (!out) return std::nullopt;
    text_.remove_prefix(n + (negative ? 1 : 0));
    return cb::CborValue(*out);
  }
  std::string_view text_;
};

using Place = SmpMalformed::Place;
constexpr std::pair<std::string_view, Place> place_names[] = {
    {"rc", Place::rc},       {"err.rc", Place::err_rc}, {"err", Place::err},
    {"body", Place::body},   {"match", Place::match},   {"off", Place::off},
};

// The body `malformed` makes of the usual reply `body` to a request of `group`; nothing for the
// whole body in place of the map.
std::optional<dfu::SmpRequestBody> malformed_body(const SmpMalformed& malformed, dfu::SmpRequestBody body,
                                                  std::uint16_t group) {
  auto drop = [&body](std::string_view key) { std::erase_if(body, [key](const auto& e) { return e.first == key; }); };
  switch (malformed.place) {
    case Place::rc:
      drop("rc");
      body.emplace(body.begin(), "rc", malformed.value);
      break;
    case Place::err_rc:
      body.emplace_back(
          "err", cb::CborValue(cb::CborMap{{cb::CborValue::text("rc"), malformed.value},
                                           {cb::CborValue::text("group"), cb::CborValue::unsigned_integer(group)}}));
      break;
    case Place::err:
      body.emplace_back("err", malformed.value);
      break;
    case Place::match:
      drop("match");
      body.emplace_back("match", malformed.value);
      break;
    case Place::off:
      drop("off");
      body.emplace_back("off", malformed.value);
      break;
    case Place::body:
      return std::nullopt;
  }
  return body;
}

}  // namespace

std::optional<SmpMalformed> parse_smp_malformed(std::string_view text) {
  const auto c1 = text.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const auto c2 = text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  SmpMalformed out;
  auto step_text = text.substr(0, c1);
  if (const auto at = step_text.find('@'); at != std::string_view::npos) {
    const auto which = parse_silent_upload("upload:" + std::string(step_text.substr(at + 1)));
    if (step_text.substr(0, at) != "upload" || !which) return std::nullopt;
    out.upload = SmpMalformed::Upload{.at = which->at};
    step_text = step_text.substr(0, at);
  }
  const auto step = step_named(step_text);
  const auto place =
      std::ranges::find(place_names, text.substr(c1 + 1, c2 - c1 - 1), &std::pair<std::string_view, Place>::first);
  if (!step || place == std::end(place_names)) return std::nullopt;
  if ((place->second == Place::match || place->second == Place::off) && *step != Step::upload) return std::nullopt;
  out.step = *step;
  out.place = place->second;
  ValueReader reader(text.substr(c2 + 1));
  auto value = reader.value();
  if (!value || !reader.done()) return std::nullopt;
  out.value = std::move(*value);
  return out;
}

namespace {

// A decimal number that is all of `text`.
template <class T>
std::optional<T> whole_number(std::string_view text) {
  T n{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<AskAgain> parse_ask_again(std::string_view text) {
  const auto c1 = text.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const auto c2 = text.find(':', c1 + 1);
  const auto at = whole_number<std::uint64_t>(text.substr(0, c1));
  const auto answer = whole_number<std::uint64_t>(
      text.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
  const auto times = c2 == std::string_view::npos ? std::optional<int>(1) : whole_number<int>(text.substr(c2 + 1));
  if (!at || !answer || !times || *times < 1) return std::nullopt;
  return AskAgain{.at = *at, .answer = *answer, .times = *times};
}

std::optional<SmpRefusal::Step> parse_smp_step(std::string_view text) { return step_named(text); }

std::string smp_request_log(std::span<const SmpRefusal::Step> requests) {
  std::string log;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i > 0 && requests[i] == requests[i - 1]) continue;
    const auto named = std::ranges::find(step_names, requests[i], &std::pair<std::string_view, Step>::second);
    if (!log.empty()) log += ',';
    log += named->first;
  }
  return log;
}

std::optional<SilentUpload> parse_silent_upload(std::string_view text) {
  constexpr std::string_view prefix = "upload:";
  if (!text.starts_with(prefix)) return std::nullopt;
  const auto at = text.substr(prefix.size());
  if (at == "last") return SilentUpload{};
  const auto n = whole_number<std::uint64_t>(at);
  if (!n) return std::nullopt;
  return SilentUpload{.at = *n};
}

std::string smp_trace_line(const SmpRequestSeen& seen, std::chrono::steady_clock::time_point at) {
  const auto named = std::ranges::find(step_names, seen.step, &std::pair<std::string_view, Step>::second);
  std::string line = "smp " + std::string(named->first);
  if (seen.off) line += " off=" + std::to_string(*seen.off) + " len=" + std::to_string(seen.len);
  const auto ns = [](std::chrono::steady_clock::time_point t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  return line + " from=" + ns(seen.began) + " t=" + ns(at);
}

std::optional<LongReply> parse_long_reply(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto step = step_named(text.substr(0, colon));
  const auto bytes = whole_number<std::size_t>(text.substr(colon + 1));
  if (!step || !bytes) return std::nullopt;
  return LongReply{.step = *step, .bytes = *bytes};
}

std::optional<StagedImage> staged_image_from_file(const std::string& path, bool pending) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  core::Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return StagedImage{.image = std::move(image), .pending = pending};
}

bool McubootSmpServer::silent_upload(const std::map<std::string, cb::CborValue>& req) const {
  return upload_request_at(faults_.silent_upload->at, req);
}

bool McubootSmpServer::upload_request_at(std::optional<std::uint64_t> which,
                                         const std::map<std::string, cb::CborValue>& req) const {
  const auto off = dfu::cbor_map_get_int(req, "off");
  if (!off || *off < 0) return false;
  const auto at = static_cast<std::uint64_t>(*off);
  if (which) return at == *which;
  const auto d = req.find("data");
  const auto* data = d != req.end() ? d->second.get_if<cb::CborBytes>() : nullptr;
  // The first request announces the image's length, and may be its last one too.
  const auto len = at == 0 ? dfu::cbor_map_get_int(req, "len") : std::optional<std::int64_t>(expected_len_);
  return data && len && at + data->size() == static_cast<std::uint64_t>(*len);
}

McubootSmpServer::McubootSmpServer(const VirtualDfuFaults& faults)
    : faults_(faults), primary_hash_(primary_hash.begin(), primary_hash.end()) {}

core::Bytes make_mcuboot_image(std::size_t body) {
  core::Bytes b(32 + body);
  const std::uint32_t magic = 0x96F3B83D;
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(magic >> (8 * i));
  b[8] = 32;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(body >> (8 * i));
  for (std::size_t i = 0; i < body; ++i) b[32 + i] = static_cast<std::uint8_t>(i * 31 + 7);
  const auto d = core::sha256(b);
  b.insert(b.end(), {0x07, 0x69, 40, 0, 0x10, 0, 32, 0});
  b.insert(b.end(), d.begin(), d.end());
  return b;
}

std::vector<BrokenImage> broken_mcuboot_images() {
  const auto whole = make_mcuboot_image(20000);
  auto cut = whole;
  cut.resize(cut.size() - 10);
  auto small = whole;
  small[12] = 10, small[13] = 0;
  auto headless = whole;
  headless[8] = 0;
  return {
      {"the TLV area cut", cut, "Invalid image (TLV area cut short: 40 bytes from byte 20032, the image ends at 20062)"},
      {"an image size of 10 before 20,000 bytes", small, "Invalid image (no TLV area at byte 42, where the header puts it)"},
      {"a header size of 0", headless, "Invalid image (header size 0 is smaller than the 32-byte header)"},
  };
}

VirtualDfuAdapter::VirtualDfuAdapter(std::string address, VirtualDfuFaults faults)
    : address_(std::move(address)), faults_(faults) {}

pb::PeripheralProperties VirtualDfuAdapter::advertisement() const {
  pb::PeripheralProperties p;
  p.local_name = "Ondrel DFU";
  p.services.push_back(k::smp_service_uuid());
  return p;
}

std::vector<pb::Service> VirtualDfuAdapter::gatt_services() const {
  const auto s = k::smp_service_uuid();
  return {pb::Service{s, true, {{k::smp_char_uuid(), s, pb::prop_write_without_response | pb::prop_notify, {}}}}};
}

pb::BackendResult<core::Bytes> VirtualDfuAdapter::on_read(const core::Uuid&) {
  return std::unexpected(pb::BleBackendError{"read not permitted"});
}

pb::BackendResult<void> VirtualDfuAdapter::on_write(const core::Uuid& ch, core::Bytes value, pb::WriteType,
                                                    ArrivalTime arrived) {
  // The reply delay stands for the link's round trip, so it counts from the write's arrival: the
  // time this double spends on the request is not added to it.
  if (ch != k::smp_char_uuid()) return std::unexpected(pb::BleBackendError{"write not permitted"});
  largest_write_ = std::max(largest_write_, value.size());
  bool reset = false;
  auto replies = smp_.feed(value, [&reset] { reset = true; }, arrived);
  for (auto& reply : replies) send(std::move(reply), arrived);
  // The reply to a reset goes out before the link drops.
  auto link = link_.lock();
  if (reset && link) asio::post(link->executor(), [link] { link->drop(); });
  return {};
}

std::vector<core::Bytes> McubootSmpServer::feed(std::span<const std::uint8_t> value,
                                                const std::function<void()>& on_reset,
                                                std::chrono::steady_clock::time_point arrived) {
  std::vector<core::Bytes> replies;
  take_staged();
  if (rx_.empty()) rx_began_ = arrived;
  rx_.insert(rx_.end(), value.begin(), value.end());
  for (;;) {
    const auto began = rx_began_;
    auto f = take_request(rx_);
    if (!f) {
      rx_.clear();
      break;
    }
    if (!*f) break;
    // What is left of these bytes begins the next request.
    rx_began_ = arrived;
    const auto& r = **f;
    const auto& req = r.body;
    if (const auto step = step_of(r)) {
      requests_.push_back(*step);
      if (on_request) {
        SmpRequestSeen seen{.step = *step, .began = began};
        const auto off = dfu::cbor_map_get_int(req, "off");
        const auto d = req.find("data");
        if (*step == Step::upload && off && *off >= 0) seen.off = static_cast<std::uint64_t>(*off);
        if (const auto* data = d != req.end() ? d->second.get_if<cb::CborBytes>() : nullptr) seen.len = data->size();
        on_request(seen);
      }
    }
    const auto op = static_cast<std::uint8_t>((r.op + 1) | (faults_.version2_header ? 0x08 : 0));
    const auto& bent = faults_.malformed;
    // The upload reply that says the whole image is there: the one that would carry "match".
    auto completes_upload = [this](const dfu::SmpRequestBody& b) {
      const auto off =
          std::ranges::find(b, std::string_view("off"), [](const auto& e) { return std::string_view(e.first); });
      const auto* n = off != b.end() ? off->second.get_if<cb::CborInteger>() : nullptr;
      return expected_len_ != 0 && n && n->to_u64() == expected_len_;
    };
    // A reply's frame, bent as the faults ask; nothing when it cannot be written.
    auto frame = [&](dfu::SmpRequestBody b) -> std::optional<core::Bytes> {
      std::optional<dfu::SmpRequestBody> body = std::move(b);
      const bool at_the_end = bent && (bent->place == Place::match || bent->place == Place::off);
      const bool this_one = !bent ? false
                            : bent->upload ? upload_request_at(bent->upload->at, req)
                                           : !at_the_end || completes_upload(*body);
      if (bent && step_of(r) == bent->step && this_one) body = malformed_body(*bent, std::move(*body), r.group);
      if (body && faults_.long_reply && step_of(r) == faults_.long_reply->step)
        body->emplace_back("pad", cb::CborValue::bytes(core::Bytes(faults_.long_reply->bytes, 0)));
      if (body) {
        if (auto f = dfu::build_smp_frame(op, r.group, r.seq, r.id, body)) return std::move(*f);
      } else if (auto f = zv::protocol::smp::encode_frame(op, r.group, r.seq, r.id, cb::encode(bent->value))) {
        return std::move(*f);
      }
      return std::nullopt;
    };
    const bool answered = !faults_.unanswered || step_of(r) != faults_.unanswered;
    auto reply = [&](dfu::SmpRequestBody b) {
      if (auto bytes = frame(std::move(b)); bytes && answered) replies.push_back(std::move(*bytes));
    };
    const auto spared = [&] {
      const auto off = dfu::cbor_map_get_int(req, "off");
      return r.group == 1 && r.id == 1 && off && static_cast<std::uint64_t>(*off) < faults_.refuse_upload_from;
    };
    if (faults_.silent && step_of(r) == faults_.silent) continue;
    if (faults_.silent_upload && step_of(r) == Step::upload && silent_upload(req)) continue;
    if (faults_.refuse && step_of(r) == faults_.refuse->step && !spared()) {
      if (r.group == 1 && r.id == 1) ++uploads_;
      reply(refusal_body(*faults_.refuse, r.group));
      continue;
    }
    if (r.group == 0 && r.id == 0) {  // echo
      auto it = req.find("d");
      reply({{"r", it != req.end() ? it->second : cb::CborValue::text("")}});
    } else if (r.group == 0 && r.id == 5) {  // reset
      using Reset = VirtualDfuFaults::Reset;
      if (faults_.reset == Reset::reboots) reply({{"rc", cb::CborValue::integer(0)}});
      if (faults_.reset == Reset::refuses) reply({{"rc", cb::CborValue::integer(10)}});
      if (faults_.reset == Reset::reboots || faults_.reset == Reset::reboots_unanswered) {
        ++resets_;
        boot();
        if (on_reset) on_reset();
      }
    } else if (r.group == 1 && r.id == 0 && r.op == 0) {  // image state
      cb::CborArray images;
      cb::CborMap primary{{cb::CborValue::text("slot"), cb::CborValue::integer(0)},
                          {cb::CborValue::text("version"), cb::CborValue::text(faults_.active_version)},
                          {cb::CborValue::text("hash"), cb::CborValue::bytes(primary_hash_)},
                          {cb::CborValue::text("active"), cb::CborValue::boolean(true)},
                          {cb::CborValue::text("confirmed"), cb::CborValue::boolean(primary_confirmed_)}};
      images.emplace_back(std::move(primary));
      if (upload_ok_ && upload_sha_) {
        cb::CborMap second{{cb::CborValue::text("slot"), cb::CborValue::integer(1)},
                           {cb::CborValue::text("version"), cb::CborValue::text("0.8.0")},
                           {cb::CborValue::text("hash"), cb::CborValue::bytes(slot_hash_)},
                           {cb::CborValue::text("pending"), cb::CborValue::boolean(pending_)},
                           {cb::CborValue::text("confirmed"), cb::CborValue::boolean(confirmed_)}};
        images.emplace_back(std::move(second));
      }
      reply({{"images", cb::CborValue(std::move(images))}});
    } else if (r.group == 1 && r.id == 0) {  // test or confirm
      auto h = req.find("hash");
      const auto* hb = h != req.end() ? h->second.get_if<cb::CborBytes>() : nullptr;
      const auto* c = req.find("confirm") != req.end() ? req.at("confirm").get_if<bool>() : nullptr;
      const bool confirm = c && *c;
      if (confirm && !hb && pending_) {
        // Which image would be kept is open until the pending boot has happened.
        reply({{"rc", cb::CborValue::integer(in_use_rc)}});
      } else if (confirm && (!hb || *hb == primary_hash_)) {
        // The running image is kept for good (the image booted on test, or one kept already).
        primary_confirmed_ = true;
        replaced_.reset();
        reply({{"rc", cb::CborValue::integer(0)}});
      } else if (!upload_ok_ || (hb && *hb != slot_hash_) || !hb) {
        reply({{"rc", cb::CborValue::integer(5)}});
      } else {
        pending_ = true;
        confirmed_ = c && *c;
        reply({{"rc", cb::CborValue::integer(0)}});
      }
    } else if (r.group == 1 && r.id == 5) {  // erase the second slot
      if (pending_) {
        reply({{"rc", cb::CborValue::integer(in_use_rc)}});
        continue;
      }
      if (faults_.erase_rc == 0) empty_second_slot();
      reply({{"rc", cb::CborValue::integer(faults_.erase_rc)}});
    } else if (r.group == 1 && r.id == 1) {  // upload
      ++uploads_;
      auto off = dfu::cbor_map_get_int(req, "off");
      auto d = req.find("data");
      const auto* data = d != req.end() ? d->second.get_if<cb::CborBytes>() : nullptr;
      if (!off || !data) {
        reply({{"rc", cb::CborValue::integer(3)}});
        continue;
      }
      // The slot waits for its boot: nothing may be written into it.
      if (pending_) {
        reply({{"rc", cb::CborValue::integer(in_use_rc)}});
        continue;
      }
      if (*off == 0) {
        held_.reset();
        late_played_ = false;
      } else if (held_) {
        replies.push_back(std::move(*held_));
        held_.reset();
      }
      if (*off == 0) {
        upload_.clear();
        upload_ok_ = false;
        expected_len_ = static_cast<std::uint64_t>(dfu::cbor_map_get_int(req, "len").value_or(0));
        upload_sha_.reset();
        if (auto s = req.find("sha"); s != req.end())
          if (const auto* sb = s->second.get_if<cb::CborBytes>(); sb && sb->size() == 32) {
            std::array<std::uint8_t, 32> a{};
            std::copy(sb->begin(), sb->end(), a.begin());
            upload_sha_ = a;
          }
      }
      // Counted for the faults as they stand: new ones are played their own number of times.
      if (asked_for_ != faults_.ask_again) {
        asked_for_ = faults_.ask_again;
        asked_again_.assign(asked_for_.size(), 0);
      }
      std::optional<std::size_t> again;
      for (std::size_t n = 0; n < asked_for_.size() && !again; ++n)
        if (static_cast<std::uint64_t>(*off) == asked_for_[n].at && asked_again_[n] < asked_for_[n].times) again = n;
      if (again) {
        ++asked_again_[*again];
        if (upload_.size() > asked_for_[*again].answer) upload_.resize(asked_for_[*again].answer);
        reply({{"rc", cb::CborValue::integer(0)}, {"off", cb::CborValue::unsigned_integer(upload_.size())}});
        continue;
      }
      if (static_cast<std::uint64_t>(*off) == upload_.size() && !faults_.stuck_offset)
        upload_.insert(upload_.end(), data->begin(), data->end());
      if (expected_len_ != 0 && upload_.size() == expected_len_) {
        const auto digest = core::sha256(upload_);
        if (upload_sha_ && digest != *upload_sha_) {
          reply({{"rc", cb::CborValue::integer(9)}});
          continue;
        }
        upload_ok_ = true;
        slot_hash_ = dfu::image_hash_for_state(upload_).value_or(core::Bytes{});
        if (faults_.late_last_reply && !late_played_) {
          late_played_ = true;
          const auto& refusal = faults_.late_last_reply->refusal;
          dfu::SmpRequestBody at_the_end{{"rc", cb::CborValue::integer(0)},
                                          {"off", cb::CborValue::unsigned_integer(upload_.size())}};
          if (!faults_.late_last_reply->no_verdict)
            at_the_end.emplace_back("match", cb::CborValue::boolean(faults_.late_last_reply->match));
          auto held = frame(refusal ? refusal_body(*refusal, r.group) : std::move(at_the_end));
          if (held) held_ = std::move(*held);
          continue;
        }
        if (faults_.mismatch) {
          reply({{"rc", cb::CborValue::integer(0)},
                 {"off", cb::CborValue::unsigned_integer(upload_.size())},
                 {"match", cb::CborValue::boolean(false)}});
          continue;
        }
      }
      reply({{"rc", cb::CborValue::integer(0)}, {"off", cb::CborValue::unsigned_integer(upload_.size())}});
    } else {
      reply({{"rc", cb::CborValue::integer(8)}});
    }
  }
  return replies;
}

void McubootSmpServer::restart() {
  take_staged();
  boot();
}

void McubootSmpServer::take_staged() {
  if (started_) return;
  started_ = true;
  if (!faults_.staged) return;
  upload_ = faults_.staged->image;
  expected_len_ = upload_.size();
  upload_sha_ = core::sha256(upload_);
  upload_ok_ = true;
  slot_hash_ = dfu::image_hash_for_state(upload_).value_or(core::Bytes{});
  pending_ = faults_.staged->pending;
}

void McubootSmpServer::boot() {
  if (!faults_.boot_on_reset) return;
  if (pending_) {
    // A test mark runs the image until it is confirmed, and the bootloader keeps the one it
    // replaced to go back to; a permanent mark runs it for good.
    replaced_ = confirmed_ ? std::nullopt : std::optional(primary_hash_);
    primary_hash_ = slot_hash_;
    primary_confirmed_ = confirmed_;
    empty_second_slot();
  } else if (!primary_confirmed_ && replaced_) {
    // The image booted on test was not confirmed: the one it replaced runs again, for good.
    primary_hash_ = *replaced_;
    primary_confirmed_ = true;
    replaced_.reset();
  }
}

void McubootSmpServer::empty_second_slot() {
  upload_.clear();
  upload_ok_ = false;
  upload_sha_.reset();
  expected_len_ = 0;
  slot_hash_.clear();
  pending_ = confirmed_ = false;
}

namespace {
constexpr std::chrono::microseconds reply_spin{300};
}  // namespace

void VirtualDfuAdapter::send(core::Bytes frame, std::chrono::steady_clock::time_point arrived) {
  auto link = link_.lock();
  if (!link) return;
  if (faults_.drop_replies > 0) {
    --faults_.drop_replies;
    return;
  }
  std::vector<core::Bytes> out;
  if (faults_.wrong_seq_replies > 0) {
    --faults_.wrong_seq_replies;
    auto stale = frame;
    stale[6] = static_cast<std::uint8_t>(stale[6] - 1);
    out.push_back(std::move(stale));
  }
  out.push_back(std::move(frame));
  std::vector<core::Bytes> pieces;
  for (auto& f : out) {
    const std::size_t n = faults_.notify_piece ? faults_.notify_piece : f.size();
    for (std::size_t at = 0; at < f.size(); at += n)
      pieces.emplace_back(f.begin() + at, f.begin() + std::min(f.size(), at + n));
  }
  const auto ch = k::smp_char_uuid();
  auto deliver = [link, ch, pieces = std::move(pieces)]() {
    for (const auto& p : pieces) link->notify(ch, p);
  };
  if (faults_.reply_delay.count() == 0) {
    asio::post(link->executor(), std::move(deliver));
    return;
  }
  // A timer wakes late by a varying fraction of a millisecond on a busy machine; the reply waits
  // out the last stretch on the clock instead, so that the delay is the round trip it stands for
  // and nothing more.
  const auto due = arrived + faults_.reply_delay;
  auto timer = std::make_shared<asio::steady_timer>(link->executor(), due - reply_spin);
  timer->async_wait([timer, due, deliver = std::move(deliver)](std::error_code) {
    while (std::chrono::steady_clock::now() < due) {
    }
    deliver();
  });
}

}  // namespace zv::testkit
