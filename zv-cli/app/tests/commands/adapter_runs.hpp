#pragma once
// A command line run as the program runs it, in this process, over the virtual adapters: for
// the tests of commands/.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/program.hpp>
#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/memory_credentials.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

namespace zv::cli::commands::testing {

// Runs `words` as the program does (root parse, then the rows it chose) on `io`, which also runs
// the virtual adapter, with the context's stacks set by `stacks`.
inline Output run_line(asio::io_context& io, std::vector<std::string> words,
                       const std::function<void(zv::cli::app::Context&)>& stacks) {
  words.insert(words.begin(), "zentravoke");
  auto parsed = zv::cli::parse_root(words);
  if (!parsed.family) {
    ADD_FAILURE() << "refused: " << parsed.text;
    return {};
  }
  zv::cli::app::Context ctx(io.get_executor(), parsed.json, zv::cli::app::command_path(parsed.matches));
  stacks(ctx);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Output o;
  o.status = zv::core::run_to_end_for(io,
                                      zv::cli::app::run_command(parsed.family->run, parsed.family->below,
                                                                parsed.matches.subcommand_matches(), ctx),
                                      zv::testkit::hang_limit)
                 .value_or(-1);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

// The adapter in firmware-update mode on the BLE fake, and the program's BLE stack on it.
struct BleRun {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::VirtualDfuAdapter> adapter;
  std::shared_ptr<zv::testkit::MemoryCredentialStore> creds;

  BleRun(zv::testkit::VirtualDfuFaults faults, std::shared_ptr<zv::testkit::MemoryCredentialStore> c)
      : adapter(std::make_shared<zv::testkit::VirtualDfuAdapter>("C0:FF:EE:00:00:DF", faults)), creds(std::move(c)) {
    ble->add_device(adapter);
  }
  Output run(std::vector<std::string> words) {
    return run_line(io, std::move(words), [&](zv::cli::app::Context& ctx) {
      ctx.set_ble(ble);
      ctx.set_config(
          std::make_unique<zv::cli::app::config::ConfigStore>(zv::cli::app::config::ConfigStore::load(creds)));
    });
  }
};

// A virtual USB adapter on the USB fake, and the program's USB stack on it.
struct UsbRun {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeUsb> host = std::make_shared<zv::testkit::FakeUsb>();
  std::shared_ptr<zv::testkit::VirtualUsbAdapter> adapter;

  explicit UsbRun(
      std::shared_ptr<zv::testkit::VirtualUsbAdapter> a = std::make_shared<zv::testkit::VirtualUsbAdapter>())
      : adapter(std::move(a)) {
    host->add_device(adapter);
  }
  Output run(std::vector<std::string> words) {
    return run_line(io, std::move(words), [&](zv::cli::app::Context& ctx) { ctx.set_usb(host); });
  }
};

}  // namespace zv::cli::commands::testing
