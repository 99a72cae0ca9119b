/*
 * Walks one in-memory credential store through a single entry, from empty through overwritten and
 * unreachable to deleted, each step relying on the state the last one left.
 */
#include <gtest/gtest.h>

#include <zv/testkit/memory_credentials.hpp>

namespace zv::testkit {
namespace memory_credentials_test {

TEST(MemoryCredentials, BehavesAsACredentialStore) {
  using Kind = zv::platform::credentials::CredentialError::Kind;
  MemoryCredentialStore store;
  auto entry = store.open("svc", "user");
  ASSERT_TRUE(entry);
  // Opening succeeds with nothing stored; absence shows only on reading or deleting.
  EXPECT_EQ((*entry)->get_password().error().kind, Kind::no_entry);
  EXPECT_EQ((*entry)->delete_credential().error().kind, Kind::no_entry);
  ASSERT_TRUE((*entry)->set_password("s1"));
  ASSERT_TRUE((*entry)->set_password("s2"));
  EXPECT_EQ(*(*entry)->get_password(), "s2");
  EXPECT_FALSE(store.secret("svc", "other"));
  store.set_reachable(false);
  EXPECT_EQ(store.open("svc", "user").error().kind, Kind::unavailable);
  // The entry opened before the switch fails too, so an open handle does not outlive reachability.
  EXPECT_EQ((*entry)->get_password().error().kind, Kind::unavailable);
  store.set_reachable(true);
  // Succeeds only if "s2" outlasted the outage, since deleting an absent entry gives no_entry.
  ASSERT_TRUE((*entry)->delete_credential());
  EXPECT_FALSE(store.secret("svc", "user"));
}

}  // namespace memory_credentials_test
}  // namespace zv::testkit
