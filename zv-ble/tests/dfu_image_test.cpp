#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include <zv/ble/dfu.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace dfu_image_test {

namespace dfu = zv::ble::dfu;
using zv::core::Bytes;

namespace {
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Header, `body` bytes of image, and a TLV area holding the SHA-256 of header and image.
Bytes image(std::size_t body, bool with_tlv = true) {
  Bytes b(32 + body);
  put32(b, 0, 0x96F3B83D);
  b[8] = 32;
  put32(b, 12, static_cast<std::uint32_t>(body));
  b[20] = 1, b[21] = 2, b[22] = 3, b[23] = 0;
  put32(b, 24, 4);
  for (std::size_t i = 0; i < body; ++i) b[32 + i] = static_cast<std::uint8_t>(i * 13);
  if (with_tlv) {
    const auto d = zv::core::sha256(b);
    b.insert(b.end(), {0x07, 0x69, 40, 0, 0x10, 0, 32, 0});
    b.insert(b.end(), d.begin(), d.end());
  }
  return b;
}
}  // namespace

TEST(ImageHeader, Fields) {
  auto img = image(100);
  auto info = dfu::parse_image_header(img);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->version, "1.2.3+4");
  EXPECT_EQ(info->image_size, 100u);
  EXPECT_EQ(info->header_size, 32);
  EXPECT_EQ(info->hash, zv::core::hex::encode(zv::core::sha256(img)));
  EXPECT_EQ(info->hash_valid, true);
  EXPECT_EQ(*zv::core::hex::decode(*info->embedded_hash), *dfu::image_hash_for_state(img));

  img[40] ^= 1;
  info = dfu::parse_image_header(img);
  EXPECT_EQ(info->hash_valid, false);
}

TEST(ImageHeader, Refusals) {
  struct Case { const char* why; Bytes in; const char* error; };
  Bytes wrong_magic = image(0, false);
  wrong_magic[0] = 0;
  Bytes wrong_load = image(0, false);
  wrong_load[4] = 1;
  Bytes no_length = image(4, false);
  no_length.insert(no_length.end(), {0x07, 0x69});
  Bytes cut_inside = image(4);
  cut_inside.resize(34);
  const Case cases[] = {
      {"31 bytes", Bytes(31, 0), "dfu error: Invalid image (too short)"},
      {"magic", wrong_magic, "dfu error: Invalid image (wrong magic bytes)"},
      {"load address", wrong_load, "dfu error: Invalid image (wrong load address)"},
      {"TLV magic without its length", no_length, "dfu error: short read at 38"},
      {"cut at the end of the protected area", image(0, false), "dfu error: Invalid image (no TLV area)"},
      {"cut inside the image", cut_inside,
       "dfu error: Invalid image (the header's sizes reach byte 36, past the end of the 34-byte image)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = dfu::parse_image_header(c.in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  // A TLV area without a hash entry claims nothing.
  Bytes unhashed = image(0, false);
  unhashed.insert(unhashed.end(), {0x07, 0x69, 4, 0});
  auto bare = dfu::parse_image_header(unhashed);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->embedded_hash);
  EXPECT_FALSE(bare->hash_valid);
}

namespace {

// The image format as the MCUboot design document publishes it: the values of its `#define`s
// and the offsets of the header's fields, read from the C block of its "Image format" section.
struct PublishedLayout {
  std::map<std::string, std::uint32_t> values;
  std::map<std::string, std::size_t> header_offsets;
  std::uint32_t value(const std::string& name) const {
    const auto it = values.find(name);
    EXPECT_NE(it, values.end()) << name;
    return it == values.end() ? 0 : it->second;
  }
  std::size_t offset(const std::string& field) const {
    const auto it = header_offsets.find(field);
    EXPECT_NE(it, header_offsets.end()) << field;
    return it == header_offsets.end() ? 0 : it->second;
  }
};

std::optional<PublishedLayout> published_layout() {
  std::ifstream in(std::filesystem::path{ZV_TESTDATA_DIR} / "mcuboot" / "mcuboot-docs-design.md");
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  const std::string doc = all.str();
  const auto section = doc.find("## [Image format]");
  if (section == std::string::npos) return std::nullopt;
  const auto start = doc.find("``` c", section), end = doc.find("```", start + 5);
  if (start == std::string::npos || end == std::string::npos) return std::nullopt;
  const std::string block = doc.substr(start, end - start);
  PublishedLayout l;
  const std::regex define(R"(#define\s+(\w+)\s+(0x[0-9a-fA-F]+|[0-9]+))");
  for (std::sregex_iterator it(block.begin(), block.end(), define), stop; it != stop; ++it)
    l.values[(*it)[1]] = static_cast<std::uint32_t>(std::stoul((*it)[2], nullptr, 0));
  const auto header = block.find("struct image_header {");
  if (header == std::string::npos) return std::nullopt;
  const std::string fields = block.substr(header, block.find("};", header) - header);
  const std::map<std::string, std::size_t> widths{
      {"uint8_t", 1}, {"uint16_t", 2}, {"uint32_t", 4}, {"struct image_version", 8}};
  const std::regex field(R"((struct image_version|uint\d+_t)\s+(\w+);)");
  std::size_t at = 0;
  for (std::sregex_iterator it(fields.begin(), fields.end(), field), stop; it != stop; ++it) {
    l.header_offsets[(*it)[2]] = at;
    at += widths.at((*it)[1]);
  }
  l.values["sizeof(struct image_header)"] = static_cast<std::uint32_t>(at);
  return l;
}

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void add_entry(Bytes& area, std::uint32_t type, const Bytes& value) {
  const std::size_t at = area.size();
  area.resize(at + 4);
  put16(area, at, type);
  put16(area, at + 2, static_cast<std::uint32_t>(value.size()));
  area.insert(area.end(), value.begin(), value.end());
}
// A TLV area: its info (`magic` and the area's whole length) and then `entries`.
Bytes tlv_area(std::uint32_t magic, const Bytes& entries) {
  Bytes area(4);
  put16(area, 0, magic);
  put16(area, 2, static_cast<std::uint32_t>(4 + entries.size()));
  area.insert(area.end(), entries.begin(), entries.end());
  return area;
}

// An image laid out as the published format says: header, `body` bytes, a protected TLV area
// holding `protected_entries` (none when empty), and the TLV area with the SHA-256 of all before
// it (when `hashed`) and `entries`.
Bytes published_image(const PublishedLayout& l, std::size_t body, const Bytes& protected_entries, bool hashed,
                      const Bytes& entries = {}) {
  Bytes b(l.value("IMAGE_HEADER_SIZE") + body);
  put32(b, l.offset("ih_magic"), l.value("IMAGE_MAGIC"));
  put16(b, l.offset("ih_hdr_size"), l.value("IMAGE_HEADER_SIZE"));
  put32(b, l.offset("ih_img_size"), static_cast<std::uint32_t>(body));
  b[l.offset("ih_ver")] = 2;
  for (std::size_t i = 0; i < body; ++i) b[l.value("IMAGE_HEADER_SIZE") + i] = static_cast<std::uint8_t>(i * 7 + 1);
  if (!protected_entries.empty()) {
    const auto area = tlv_area(l.value("IMAGE_TLV_PROT_INFO_MAGIC"), protected_entries);
    put16(b, l.offset("ih_protect_tlv_size"), static_cast<std::uint32_t>(area.size()));
    b.insert(b.end(), area.begin(), area.end());
  }
  Bytes unprotected;
  if (hashed) {
    const auto d = zv::core::sha256(b);
    add_entry(unprotected, l.value("IMAGE_TLV_SHA256"), Bytes(d.begin(), d.end()));
  }
  unprotected.insert(unprotected.end(), entries.begin(), entries.end());
  const auto area = tlv_area(l.value("IMAGE_TLV_INFO_MAGIC"), unprotected);
  b.insert(b.end(), area.begin(), area.end());
  return b;
}

}  // namespace

// Images built from the published layout are read as the boot loader reads them: the SHA-256
// entry found after the protected TLVs and checked over header, body and protected TLVs, an area
// without it taken as whole. An image cut short, or whose header's sizes do not lead to its TLV
// area, is refused with what is wrong, never taken as one without an embedded hash.
TEST(ImageHeader, PublishedLayout) {
  const auto layout = published_layout();
  if (!layout) GTEST_SKIP() << "no MCUboot design document under " << ZV_TESTDATA_DIR;
  const PublishedLayout& l = *layout;
  ASSERT_EQ(l.value("sizeof(struct image_header)"), l.value("IMAGE_HEADER_SIZE"));
  Bytes counter;
  add_entry(counter, l.value("IMAGE_TLV_SEC_CNT"), {1, 0, 0, 0});
  Bytes key_hash;
  add_entry(key_hash, l.value("IMAGE_TLV_KEYHASH"), Bytes(32, 0xAB));
  const Bytes plain = published_image(l, 1000, {}, true);
  const Bytes guarded = published_image(l, 1000, counter, true, key_hash);
  const Bytes unhashed = published_image(l, 1000, counter, false, key_hash);
  Bytes padded = plain;
  padded.insert(padded.end(), 4096, 0xFF);  // as a slot read back whole
  struct Accepted {
    const char* why;
    Bytes in;
    bool embedded;
  };
  for (const auto& c : {Accepted{"header, body and the SHA-256 entry", plain, true},
                        Accepted{"protected TLVs before the SHA-256 entry, a key hash after", guarded, true},
                        Accepted{"a whole TLV area without a SHA-256 entry", unhashed, false},
                        Accepted{"erased flash after the TLV area", padded, true}}) {
    SCOPED_TRACE(c.why);
    auto info = dfu::parse_image_header(c.in);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->image_size, 1000u);
    EXPECT_EQ(info->header_size, l.value("IMAGE_HEADER_SIZE"));
    EXPECT_EQ(info->version, "2.0.0+0");
    EXPECT_EQ(info->embedded_hash.has_value(), c.embedded);
    EXPECT_EQ(info->hash_valid, c.embedded ? std::optional(true) : std::nullopt);
  }

  struct Refused {
    std::string why;
    Bytes in;
    std::string error;
  };
  std::vector<Refused> cases;
  for (const auto& broken : zv::testkit::broken_mcuboot_images())
    cases.push_back({broken.why, broken.bytes, broken.refusal});
  auto changed = [&](const Bytes& from, auto&& change) {
    Bytes b = from;
    change(b);
    return b;
  };
  const std::size_t plain_e = l.value("IMAGE_HEADER_SIZE") + 1000;
  const std::size_t guarded_e = plain_e + 4 + counter.size();
  cases.insert(
      cases.end(),
      {
          {"the SHA-256 entry's last 10 bytes missing", Bytes(plain.begin(), plain.end() - 10),
           fmt::format("Invalid image (TLV area cut short: 40 bytes from byte {}, the image ends at {})", plain_e,
                       plain.size() - 10)},
          {"one byte of the TLV area left", Bytes(plain.begin(), plain.begin() + plain_e + 1),
           fmt::format("Invalid image (TLV area cut short at byte {})", plain_e + 1)},
          {"three bytes of the TLV area left, its length cut in half", Bytes(plain.begin(), plain.begin() + plain_e + 3),
           fmt::format("Invalid image (TLV area cut short at byte {})", plain_e + 3)},
          {"the TLV area's magic alone", Bytes(plain.begin(), plain.begin() + plain_e + 2),
           fmt::format("short read at {}", plain_e + 2)},
          {"a header size past the end", changed(plain, [&](Bytes& b) { put16(b, l.offset("ih_hdr_size"), 0xFFFF); }),
           fmt::format("Invalid image (the header's sizes reach byte {}, past the end of the {}-byte image)",
                       0xFFFF + 1000, plain.size())},
          {"an image size past the end", changed(plain, [&](Bytes& b) { put32(b, l.offset("ih_img_size"), 5000); }),
           fmt::format("Invalid image (the header's sizes reach byte 5032, past the end of the {}-byte image)",
                       plain.size())},
          {"a TLV area shorter than its info", changed(plain, [&](Bytes& b) { put16(b, plain_e + 2, 3); }),
           "Invalid image (TLV area of 3 bytes, shorter than its 4-byte info)"},
          {"an entry running past the TLV area", changed(plain, [&](Bytes& b) { put16(b, plain_e + 6, 33); }),
           fmt::format("Invalid image (TLV entry at byte {} runs past the end of the TLV area)", plain_e + 4)},
          {"protected TLVs the header does not count",
           changed(guarded, [&](Bytes& b) { put16(b, l.offset("ih_protect_tlv_size"), 0); }),
           fmt::format("Invalid image (no TLV area at byte {}, where the header puts it)", plain_e)},
          {"a protected size without protected TLVs",
           changed(plain, [&](Bytes& b) { put16(b, l.offset("ih_protect_tlv_size"), 12); }),
           fmt::format("Invalid image (no protected TLV area at byte {})", plain_e)},
          {"a protected area longer than the header's protected size",
           changed(guarded, [&](Bytes& b) { put16(b, plain_e + 2, 4 + counter.size() + 4); }),
           fmt::format("Invalid image (protected TLV area of {} bytes where the header says {})",
                       4 + counter.size() + 4, guarded_e - plain_e)},
      });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = dfu::parse_image_header(c.in);
    ASSERT_FALSE(r) << "accepted, embedded hash " << r->embedded_hash.value_or("none");
    EXPECT_EQ(r.error().message(), "dfu error: " + c.error);
    auto tlvs = dfu::read_image_tlvs(c.in);
    ASSERT_FALSE(tlvs);
    EXPECT_EQ(tlvs.error().message(), "dfu error: " + c.error);
  }
}

}  // namespace dfu_image_test
