/*
 * Checks the two named CRCs, the byte sums and the generic parameter-driven routine against fixed
 * values and against two data files. The named functions and compute() are held to the same check
 * values, so the table-free path and the dedicated ones must agree. Tests that read files assert
 * that the file exists first, because the readers yield no rows for a missing one and the loops
 * would then check nothing.
 */
#include <zv/core/crc.hpp>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "testdata.hpp"

namespace zv::core::crc {
namespace crc_test {

using testing::bytes_of;
using testing::unhex;

TEST(Crc, CheckValuesOfTheTwoCrcsWeUse) {
  const auto check = bytes_of("123456789");
  EXPECT_EQ(crc16_ccitt_false(check), 0x29b1);
  EXPECT_EQ(crc32(check), 0xcbf43926u);
  EXPECT_EQ(compute(crc16_ccitt_false_params, check), 0x29b1u);
  EXPECT_EQ(compute(crc32_params, check), 0xcbf43926u);
}

TEST(Crc, ByteSumsWrapAround) {
  const Bytes ff(0x10001, 0xff);
  // 0xff * 0x10001 is 0xff00ff, so the low byte that sum8 keeps is 0xff, while sum32 holds the
  // whole product.
  EXPECT_EQ(sum8(ff), static_cast<std::uint8_t>(0xff * 0x10001));
  EXPECT_EQ(sum32(ff), 0xffu * 0x10001u);
  EXPECT_EQ(sum8(Bytes{0x80, 0x80, 0x01}), 0x01) << "carry out of the byte is dropped";
  EXPECT_EQ(sum32(Bytes{}), 0u);
}

TEST(Crc, UpdateContinuesAcrossChunks) {
  const auto all = bytes_of("The quick brown fox jumps over the lazy dog");
  const std::span<const std::uint8_t> s{all};
  // A cut of 0 seeds the update with the CRC of no bytes, which must therefore be a valid starting
  // state. The text has 43 bytes, so the last cut, 42, leaves a one-byte tail.
  for (std::size_t cut = 0; cut <= all.size(); cut += 7) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(crc32_update(crc32(s.first(cut)), s.subspan(cut)), crc32(all));
    EXPECT_EQ(crc16_ccitt_false_update(crc16_ccitt_false(s.first(cut)), s.subspan(cut)),
              crc16_ccitt_false(all));
  }
}

TEST(Crc, ConformanceVectors) {
  const auto path = testing::testdata_dir("crc") / "vectors.tsv";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no CRC vectors at " << path;
  const auto rows = testing::read_tsv(path);
  ASSERT_GT(rows.size(), 200u);
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 4u);
    SCOPED_TRACE(row[3]);
    const Bytes data = unhex(row[0]);
    // unhex() turns malformed text into no bytes, so this length check keeps a bad row from being
    // tested as an empty message.
    ASSERT_EQ(data.size() * 2, row[0].size());
    EXPECT_EQ(crc16_ccitt_false(data), std::stoul(row[1], nullptr, 16));
    EXPECT_EQ(crc32(data), std::stoul(row[2], nullptr, 16));
  }
}

// Every catalogued model up to 64 bits through the generic routine: proves
// the parameter model, so a codec can rely on it for a CRC we do not table.
TEST(Crc, CatalogueCheckValues) {
  const auto path = testing::testdata_dir("crc") / "crcany-allcrcs.txt";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no CRC catalogue at " << path;
  std::ifstream in{path};
  const auto check = bytes_of("123456789");
  int tested = 0;
  std::string line;
  while (std::getline(in, line)) {
    // width=16 poly=0x1021 init=0xffff refin=false refout=false xorout=0x0000 check=0x29b1 ...
    std::map<std::string, std::string> f;
    std::istringstream words{line};
    std::string word;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    ASSERT_TRUE(f.contains("width") && f.contains("check")) << line;
    const unsigned width = std::stoul(f["width"]);
    // Skipping must come before the parsing below, since std::stoull throws on values that do not
    // fit in 64 bits.
    if (width > 64) continue;
    SCOPED_TRACE(line);
    const Params p{width, std::stoull(f["poly"], nullptr, 16), std::stoull(f["init"], nullptr, 16),
                   f["refin"] == "true", f["refout"] == "true", std::stoull(f["xorout"], nullptr, 16)};
    EXPECT_EQ(compute(p, check), std::stoull(f["check"], nullptr, 16));
    ++tested;
  }
  // A lower bound on the count keeps an empty or mostly skipped catalogue from passing.
  EXPECT_GT(tested, 100);
}

}  // namespace crc_test
}  // namespace zv::core::crc
