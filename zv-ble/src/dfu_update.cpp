// Firmware images and the management operations of a firmware update.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <zip.h>

#include "libzip_library.hpp"

#include <zv/ble/dfu.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/platform/files.hpp>

namespace zv::ble::dfu {

namespace cb = zv::core::cbor;

namespace {

constexpr std::uint32_t image_magic = 0x96F3B83D;
constexpr std::uint16_t tlv_info_magic = 0x6907;
constexpr std::uint16_t tlv_sha256 = 0x10;
// An offset that has not moved forward after this many replies in a row means the adapter is stuck.
constexpr int max_stalled_replies = 3;
// A firmware file: the largest image, and room for a package's zip overhead.
constexpr std::size_t max_firmware_file_bytes = max_image_bytes + (std::size_t{1} << 20);

bool ends_with_zip(const std::string& path) {
  const auto ext = std::filesystem::path(path).extension().string();
  if (ext.size() != 4) return false;
  std::string lower;
  for (char c : ext) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == ".zip";
}

asio::awaitable<BleResult<ReplyBody>> checked(BleResult<SmpReply> r) {
  if (!r) co_return std::unexpected(r.error());
  auto ok = check_smp_rc(r->body);
  if (!ok) co_return std::unexpected(ok.error());
  co_return std::move(r->body);
}

}  // namespace

BleResult<std::uint16_t> read_u16_le(std::span<const std::uint8_t> image, std::size_t offset) {
  core::ByteReader r{image};
  r.skip(offset);
  const std::uint16_t v = r.u16_le();
  if (r.failed()) return std::unexpected(BleError::dfu(fmt::format("short read at {}", offset)));
  return v;
}

BleResult<core::Bytes> load_image(const std::string& path) {
  auto read = platform::files::read_file_bounded(path, max_firmware_file_bytes);
  if (!read && read.error().too_large)
    return std::unexpected(BleError::io(fmt::format("{} is larger than {} MiB", path, max_firmware_file_bytes >> 20)));
  if (!read && read.error().error == ENOENT) return std::unexpected(BleError::io(fmt::format("cannot open {}", path)));
  if (!read) return std::unexpected(BleError::io(fmt::format("cannot read {}", path)));
  core::Bytes bytes(read->begin(), read->end());
  if (ends_with_zip(path)) return extract_image_from_zip(bytes);
  return bytes;
}

namespace {

struct ZipArchive {
  zip_t* za = nullptr;
  ~ZipArchive() {
    if (za) zip_discard(za);
  }
};

struct ZipEntry {
  zip_file_t* f = nullptr;
  ~ZipEntry() {
    if (f) zip_fclose(f);
  }
};

// The whole of an open entry, read no further than max_image_bytes whatever its header claims.
BleResult<core::Bytes> read_whole(zip_t* za, zip_file_t* f, const char* name) {
  auto too_large = [name] {
    return std::unexpected(BleError::dfu(fmt::format("read {}: entry larger than {} bytes", name, max_image_bytes)));
  };
  core::Bytes out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za, name, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    if (st.size > max_image_bytes) return too_large();
    out.reserve(static_cast<std::size_t>(st.size));
  }
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) return std::unexpected(BleError::dfu(fmt::format("read {}: {}", name, zip_file_strerror(f))));
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_image_bytes) return too_large();
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace

BleResult<core::Bytes> extract_image_from_zip(std::span<const std::uint8_t> package) {
  if (auto missing = zip_library::error()) return std::unexpected(BleError::dfu("read zip: " + *missing));
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &err);
  ZipArchive archive;
  if (src) {
    archive.za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!archive.za) zip_source_free(src);
  }
  if (!archive.za) {
    auto e = BleError::dfu(fmt::format("read zip: {}", zip_error_strerror(&err)));
    zip_error_fini(&err);
    return std::unexpected(std::move(e));
  }
  zip_error_fini(&err);
  zip_t* za = archive.za;
  for (const char* name : {"app_update.bin", "zephyr.signed.bin", "slot0.bin"}) {
    // A name that is missing or cannot be opened moves on to the next one.
    ZipEntry entry{zip_fopen(za, name, 0)};
    if (entry.f) return read_whole(za, entry.f, name);
  }
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    std::string lower(raw);
    for (auto& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.size() < 4 || !lower.ends_with(".bin")) continue;
    ZipEntry entry{zip_fopen(za, raw, 0)};
    if (!entry.f) return std::unexpected(BleError::dfu(fmt::format("open {}: {}", raw, zip_strerror(za))));
    return read_whole(za, entry.f, raw);
  }
  return std::unexpected(BleError::dfu("No .bin entry found in zip"));
}

BleResult<ImageHeaderInfo> parse_image_header(std::span<const std::uint8_t> b) {
  if (b.size() < 32) return std::unexpected(BleError::dfu("Invalid image (too short)"));
  core::ByteReader r{b};
  const std::uint32_t magic = r.u32_le();
  const std::uint32_t load_address = r.u32_le();
  ImageHeaderInfo info;
  info.header_size = r.u16_le();
  const std::uint16_t protected_size = r.u16_le();
  info.image_size = r.u32_le();
  r.skip(4);  // flags
  const std::uint8_t major = r.u8(), minor = r.u8();
  const std::uint16_t revision = r.u16_le();
  const std::uint32_t build = r.u32_le();
  if (magic != image_magic) return std::unexpected(BleError::dfu("Invalid image (wrong magic bytes)"));
  if (load_address != 0) return std::unexpected(BleError::dfu("Invalid image (wrong load address)"));
  info.version = fmt::format("{}.{}.{}+{}", major, minor, revision, build);
  info.hash = core::hex::encode(core::sha256(b));
  const std::uint64_t e = std::uint64_t{info.header_size} + protected_size + info.image_size;
  // An image ends with its TLV area: one cut at or before E cannot show its hash at all.
  if (b.size() < e) return std::unexpected(BleError::dfu("Invalid image (too short)"));
  if (b.size() == e) return std::unexpected(BleError::dfu("Invalid image (no TLV area)"));
  {
    const std::size_t E = static_cast<std::size_t>(e);
    auto magic = read_u16_le(b, E);
    if (magic && *magic == tlv_info_magic) {
      auto total = read_u16_le(b, E + 2);
      if (!total) return std::unexpected(total.error());
      const std::size_t end = E + *total;
      std::size_t at = E + 4;
      while (at + 4 <= end) {
        auto type = read_u16_le(b, at);
        if (!type) return std::unexpected(type.error());
        auto len = read_u16_le(b, at + 2);
        if (!len) return std::unexpected(len.error());
        const std::size_t next = at + 4 + *len;
        if (next > b.size()) break;
        if (*type == tlv_sha256 && *len == 32) {
          const auto value = b.subspan(at + 4, 32);
          const auto digest = core::sha256(b.first(E));
          info.embedded_hash = core::hex::encode(value);
          info.hash_valid = std::equal(value.begin(), value.end(), digest.begin());
        }
        at = next;
      }
    }
  }
  return info;
}

BleResult<core::Bytes> image_hash_for_state(std::span<const std::uint8_t> image) {
  auto info = parse_image_header(image);
  if (info && info->embedded_hash) return *core::hex::decode(*info->embedded_hash);
  const auto d = core::sha256(image);
  return core::Bytes(d.begin(), d.end());
}

asio::awaitable<BleResult<ReplyBody>> read_image_state(DfuClient& client, UploadTiming t) {
  auto r = co_await smp_transact(client, t.request_wait, 0, 1, 0, std::nullopt);
  if (!r) co_return std::unexpected(r.error());
  co_return std::move(r->body);
}

asio::awaitable<BleResult<ReplyBody>> mark_image_test(DfuClient& client, core::Bytes hash, UploadTiming t) {
  SmpRequestBody body{{"hash", cb::CborValue::bytes(hash)}, {"confirm", cb::CborValue::boolean(false)}};
  co_return co_await checked(co_await smp_transact(client, t.request_wait, 2, 1, 0, std::move(body)));
}

asio::awaitable<BleResult<ReplyBody>> write_image_state(DfuClient& client, std::optional<core::Bytes> hash,
                                                        UploadTiming t) {
  SmpRequestBody body;
  if (hash) body.emplace_back("hash", cb::CborValue::bytes(*hash));
  body.emplace_back("confirm", cb::CborValue::boolean(true));
  co_return co_await checked(co_await smp_transact(client, t.request_wait, 2, 1, 0, std::move(body)));
}

asio::awaitable<BleResult<ReplyBody>> erase_slot(DfuClient& client, UploadTiming t) {
  (void)t;
  co_return co_await checked(co_await smp_transact(client, std::chrono::seconds(30), 2, 1, 5, SmpRequestBody{}));
}

asio::awaitable<BleResult<void>> reset_device(DfuClient& client, UploadTiming t) {
  auto reply = co_await smp_transact(client, t.request_wait, 2, 0, 5, std::nullopt);
  // The adapter reboots at once and may drop the link before its reply gets out (over a slow
  // link it mostly does): the stream can only end after the request was written, so the reset
  // is under way.
  if (!reply && reply.error().kind == BleError::Kind::NotificationsEnded) co_return BleResult<void>{};
  auto r = co_await checked(std::move(reply));
  if (!r) co_return std::unexpected(r.error());
  co_return BleResult<void>{};
}

asio::awaitable<BleResult<ReplyBody>> echo(DfuClient& client, std::string text, UploadTiming t) {
  SmpRequestBody body{{"d", cb::CborValue::text(text)}};
  auto r = co_await smp_transact(client, t.request_wait, 2, 0, 0, std::move(body));
  if (!r) co_return std::unexpected(r.error());
  co_return std::move(r->body);
}

asio::awaitable<BleResult<void>> upload_image(DfuClient& client, core::Bytes image,
                                              std::optional<UploadProgress> progress, UploadTiming t) {
  if (image.empty()) co_return std::unexpected(BleError::dfu("image is empty"));
  if (auto info = parse_image_header(image); info && info->hash_valid == false)
    co_return std::unexpected(BleError::dfu("image hash does not match the hash in its TLVs"));
  const auto sha = core::sha256(image);
  const std::uint64_t total = image.size();
  auto report = [&](std::uint64_t done) {
    if (progress && *progress) (*progress)(done, total);
  };
  report(0);
  // The reply lines wait for the next request (see DfuClient); whatever way the upload ends, the
  // last ones are written before it returns, ahead of any later line.
  struct HoldRxLines {
    DfuClient& client;
    explicit HoldRxLines(DfuClient& c) : client(c) { client.held_rx_frames.emplace(); }
    ~HoldRxLines() {
      write_held_rx_lines(client);
      client.held_rx_frames.reset();
    }
  } hold{client};
  std::uint64_t offset = 0;
  auto wait = t.first_wait;
  int in_a_row = 0, in_all = 0, stalled = 0;
  std::optional<std::pair<std::uint64_t, std::size_t>> probe;  // shape and size, see below
  // The bytes of a CBOR head for a length or an unsigned number.
  auto head = [](std::uint64_t n) -> std::uint64_t {
    return n < 24 ? 1 : n < 256 ? 2 : n < 65536 ? 3 : n <= 0xFFFFFFFF ? 5 : 9;
  };
  while (offset < total) {
    auto make = [&](std::span<const std::uint8_t> data) {
      SmpRequestBody body{{"data", cb::CborValue::bytes(data)}, {"off", cb::CborValue::unsigned_integer(offset)}};
      if (offset == 0) {
        body.emplace_back("len", cb::CborValue::unsigned_integer(total));
        body.emplace_back("sha", cb::CborValue::bytes(sha));
      }
      return body;
    };
    // The request's size without its data depends only on how many bytes "off" takes (and on the
    // first request's extra keys): measured once per such shape, not once per chunk.
    const std::uint64_t shape = offset == 0 ? 0 : head(offset);
    if (!probe || probe->first != shape) {
      cb::CborMap probe_map;
      for (auto& [k, v] : make({})) probe_map.emplace_back(cb::CborValue::text(k), v);
      probe = {shape, cb::encode(cb::CborValue(std::move(probe_map))).size()};
    }
    const std::size_t probe_size = probe->second;
    const std::uint64_t room = client.frame_budget > probe_size ? client.frame_budget - probe_size : 0;
    if (room <= 8) co_return std::unexpected(BleError::dfu("MTU too small for SMP header"));
    // The probe's "data" is empty, whose CBOR head is one byte; a longer byte string has a longer
    // head, which must fit the budget too.
    std::uint64_t n = std::min<std::uint64_t>(total - offset, room - 8);
    while (n > 0 && n + head(n) - 1 > room - 8) --n;
    auto r = co_await smp_transact(client, wait, 2, 1, 1,
                                   make(std::span(image).subspan(static_cast<std::size_t>(offset), n)));
    if (!r && r.error().kind == BleError::Kind::Timeout) {
      ++in_a_row;
      ++in_all;
      if (in_all > 9)
        co_return std::unexpected(
            BleError::dfu(fmt::format("Upload failed: Device not responding after {} attempts", in_all)));
      if (in_a_row >= 3) wait = std::min(wait * 2, t.max_wait);
      continue;
    }
    if (!r) co_return std::unexpected(r.error());
    auto ok = check_smp_rc(r->body);
    if (!ok) co_return std::unexpected(ok.error());
    auto off = cbor_map_get_int(r->body, "off");
    if (!off) co_return std::unexpected(BleError::dfu("upload response missing `off` field"));
    if (*off < 0 || static_cast<std::uint64_t>(*off) > total)
      co_return std::unexpected(
          BleError::dfu(fmt::format("upload offset {} outside the image of {} bytes", *off, total)));
    const auto next = static_cast<std::uint64_t>(*off);
    stalled = next <= offset ? stalled + 1 : 0;
    if (stalled >= max_stalled_replies)
      co_return std::unexpected(BleError::dfu(fmt::format("upload offset stuck at {}", offset)));
    in_a_row = 0;
    offset = next;
    report(std::min(offset, total));
  }
  report(total);
  co_return BleResult<void>{};
}

}  // namespace zv::ble::dfu
