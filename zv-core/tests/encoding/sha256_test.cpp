/*
 * Compares SHA-256 digests with published and extra vectors, feeding messages both in one call and
 * piecewise through a Sha256 object. Both routes must give the same digest, which tests how
 * update() carries partial input between calls. The last test covers the object's life after
 * finish() and after a move.
 */
#include <zv/core/sha256.hpp>

#include <gtest/gtest.h>

#include "testdata.hpp"

namespace zv::core {
namespace sha256_test {

using testing::unhex;

std::string hex_of(const Sha256Digest& d) { return hex::encode(d); }

TEST(Sha256, NistShortMessages) {
  const auto path = testing::testdata_dir("sha256") / "NIST-CAVP-SHA256ShortMsg.rsp";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no SHA-256 vectors at " << path;
  std::ifstream in{path};
  std::string line;
  // The length and message persist across lines, since a digest line is checked against the Len
  // and Msg lines read before it.
  std::size_t len_bits = 0;
  Bytes msg;
  int tested = 0;
  while (std::getline(in, line)) {
    // A file with CRLF line ends would otherwise leave a carriage return in the hex text and the
    // expected digest.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("Len = ")) {
      len_bits = std::stoul(line.substr(6));
    } else if (line.starts_with("Msg = ")) {
      msg = unhex(line.substr(6));
      msg.resize(len_bits / 8);  // an empty message is written "00"
    } else if (line.starts_with("MD = ")) {
      SCOPED_TRACE(len_bits);
      const std::string expected = line.substr(5);
      EXPECT_EQ(hex_of(sha256(msg)), expected);
      Sha256 h;
      for (std::uint8_t b : msg) h.update(std::span{&b, 1});
      EXPECT_EQ(hex_of(h.finish()), expected) << "byte by byte";
      ++tested;
    }
  }
  // An exact count makes a shortened file or an unrecognised line format fail.
  EXPECT_EQ(tested, 65);
}

TEST(Sha256, PaddingBoundariesAndLongMessages) {
  const auto path = testing::testdata_dir("sha256") / "extra_vectors.tsv";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no SHA-256 vectors at " << path;
  for (const auto& row : testing::read_tsv(path)) {
    ASSERT_GE(row.size(), 3u);
    SCOPED_TRACE(row[2]);
    const Bytes unit = unhex(row[0]);
    // The optional fourth column says how often the unit is fed in; a missing or empty one means
    // once.
    const std::size_t repeat = row.size() > 3 && !row[3].empty() ? std::stoul(row[3]) : 1;
    Sha256 h;
    Bytes whole;
    for (std::size_t i = 0; i < repeat; ++i) {
      h.update(unit);
      // Repeated messages are never assembled in memory, so only the incremental route checks
      // them.
      if (repeat == 1) whole = unit;
    }
    EXPECT_EQ(hex_of(h.finish()), row[1]);
    if (repeat == 1) {
      EXPECT_EQ(hex_of(sha256(whole)), row[1]);
    }
  }
}

TEST(Sha256, FinishStartsOverAndMovedObjectsWork) {
  Sha256 h;
  h.update(testing::bytes_of("abc"));
  const auto first = h.finish();
  EXPECT_EQ(hex_of(first), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_of(h.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
      << "after finish() the state is that of the empty message";
  // finish() has just reset h, so the moved-to object starts from the empty message and must
  // reproduce the first digest.
  Sha256 moved = std::move(h);
  moved.update(testing::bytes_of("abc"));
  EXPECT_EQ(moved.finish(), first);
}

}  // namespace sha256_test
}  // namespace zv::core
