#include <gtest/gtest.h>

#include <fmt/format.h>

#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/cli/ble_link/ondrel/snapshot.hpp>
#include <zv/core/hex.hpp>

namespace snapshot_test {

namespace link = zv::cli::commands::ble::link;
using zv::api::endpoints::ondrel_binding::OndrelBindingSnapshot;

namespace {

const std::string kEpoch = "00112233-4455-6677-8899-aabbccddeeff";
const std::string kHigh = "ffffffff-0000-4000-8000-000000000001";
const std::string kLow = "0a0b0c0d-0000-4000-8000-000000000002";
// SHA-256 prefixes computed independently over the canonical forms (revision 7).
const std::string kHashTwo = "2d0ef42756effb8b797905e9f12c0380";
const std::string kHashEmpty = "a7abd0ad22c14abf0ffa8b5659513a34";

OndrelBindingSnapshot two_bindings() {
  return {.version = 2, .device_id = "0102030405060708", .sync_epoch = kEpoch, .revision = 7,
          .snapshot_hash = kHashTwo, .binding_uuids = {kHigh, kLow}};
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(CloudSnapshot, AcceptsSortsAndHashesOverTheSortedOrder) {
  auto v = link::validate_cloud_snapshot(two_bindings());
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->binding_uuids.size(), 2u);
  EXPECT_EQ(v->binding_uuids[0].to_string(), kLow);  // listed second, sent first
  EXPECT_EQ(v->binding_uuids[1].to_string(), kHigh);
  EXPECT_EQ(zv::core::hex::encode(v->hash), kHashTwo);
  EXPECT_EQ(link::canonical_snapshot_bytes(v->sync_epoch, 7, v->binding_uuids).size(), 58u);

  const auto body = link::snapshot_begin_body(*v, 7);
  EXPECT_EQ(zv::core::hex::encode(body),
            "02" "00112233445566778899aabbccddeeff" "0700000000000000" "02" + kHashTwo);
}

TEST(CloudSnapshot, EmptyListAndUpperCaseTextsPass) {
  OndrelBindingSnapshot s = two_bindings();
  s.binding_uuids.clear();
  s.snapshot_hash = upper(kHashEmpty);
  s.sync_epoch = upper(kEpoch);
  auto v = link::validate_cloud_snapshot(s);
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE(v->binding_uuids.empty());
  EXPECT_EQ(link::canonical_snapshot_bytes(v->sync_epoch, 7, {}).size(), 26u);
  EXPECT_EQ(link::snapshot_begin_body(*v, 7).size(), 42u);
}

TEST(CloudSnapshot, EightBindingsIsTheLimit) {
  OndrelBindingSnapshot s = two_bindings();
  s.binding_uuids.clear();
  std::vector<zv::core::Uuid> sorted;
  for (int i = 0; i < 8; ++i) {
    s.binding_uuids.push_back(fmt::format("00000000-0000-4000-8000-00000000000{}", 8 - i));
    sorted.push_back(*zv::core::Uuid::parse(fmt::format("00000000-0000-4000-8000-00000000000{}", i + 1)));
  }
  auto epoch = *zv::core::Uuid::parse(kEpoch);
  s.snapshot_hash = zv::core::hex::encode(link::snapshot_hash(epoch, 7, sorted));
  auto v = link::validate_cloud_snapshot(s);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->binding_uuids, sorted);
}

TEST(CloudSnapshot, RefusalsInCheckOrder) {
  struct Case {
    const char* why;
    std::function<void(OndrelBindingSnapshot&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"only version 2 is understood", [](auto& s) { s.version = 3; }, "Unsupported cloud snapshot version 3, expected 2"},
      {"nine bindings fail before any UUID is parsed",
       [](auto& s) { s.binding_uuids.assign(9, "not a uuid"); }, "Cloud snapshot exceeds the Ondrel limit of 8 bindings"},
      {"sync epoch is not a UUID", [](auto& s) { s.sync_epoch = "abc"; },
       "invalid length: expected length 32 for simple format, found 3"},
      {"hash of odd length", [](auto& s) { s.snapshot_hash = "abc"; }, "Odd number of digits"},
      {"hash with a non-digit", [](auto& s) { s.snapshot_hash = "0g"; }, "Invalid character 'g' at position 1"},
      {"hash of 15 bytes", [](auto& s) { s.snapshot_hash = kHashTwo.substr(2); }, "snapshot_hash must be 16 bytes"},
      {"a binding that is not a UUID", [](auto& s) { s.binding_uuids[1] = "xyz"; },
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `x` at 1"},
      {"same UUID in two letter cases is a duplicate", [](auto& s) { s.binding_uuids = {kHigh, upper(kHigh)}; },
       "Cloud snapshot contains duplicate binding UUIDs"},
      {"revision not covered by the hash", [](auto& s) { s.revision = 8; },
       "Cloud snapshot hash does not match its contents"},
      {"a binding left out changes the hash", [](auto& s) { s.binding_uuids = {kHigh}; },
       "Cloud snapshot hash does not match its contents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    OndrelBindingSnapshot s = two_bindings();
    c.change(s);
    auto v = link::validate_cloud_snapshot(s);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.error);
  }
}

}  // namespace snapshot_test
