// The wait for the adapter's identity on the command's host peripheral, with the adapter's side
// written through the in-process GATT server as the adapter writes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <zv/ble/constants.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

namespace zv::cli::commands::ble::link {
namespace link_test {

namespace k = zv::ble::constants;

// Once the host published its service: `noise` frames of another type in one burst, faster than
// the wait reads them, then the identity 0123456789abcdef.
asio::awaitable<void> adapter_writes(zv::testkit::FakeGattServer& gatt, int noise) {
  while (!gatt.published()) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  for (int i = 0; i < noise; ++i) gatt.central_write(k::info_rx_char_uuid(), core::Bytes{0x42, 0x01, static_cast<std::uint8_t>(i)});
  gatt.central_write(k::info_rx_char_uuid(), core::Bytes{DEVICE_ID_WRITE_REQ, 8, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef});
}

TEST(IdentityWait, TakesTheIdentityHoweverManyFramesCameBeforeTheWaitReadThem) {
  for (const int noise : {0, 63, 64, 65, 300}) {
    for (const auto& expected : {std::optional<std::string>{}, std::optional<std::string>{"0123456789ABCDEF"}}) {
      SCOPED_TRACE("noise " + std::to_string(noise) + (expected ? ", expected" : ""));
      asio::io_context io;
      auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
      auto gatt = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
      asio::co_spawn(io, adapter_writes(*gatt, noise), asio::detached);
      std::optional<CmdResult<OndrelLink>> link;
      auto wait = [&]() -> asio::awaitable<void> {
        link = co_await wait_for_ondrel_identity(ble, random_uuid_v4(), expected, 5, true);
      };
      ASSERT_TRUE(core::run_to_end_for(io, wait(), std::chrono::seconds(30)));
      ASSERT_TRUE(link && *link) << (link && !*link ? link->error().message : "");
      EXPECT_EQ((*link)->device_id, "0123456789abcdef");
    }
  }
}

}  // namespace link_test
}  // namespace zv::cli::commands::ble::link
