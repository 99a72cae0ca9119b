// A whole firmware update through the `virtual` backend, chosen by ZENTRAVOKE_BLE_BACKEND, with
// the virtual adapter in a process of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/core/async.hpp>
#include <zv/core/cbor.hpp>
#include <zv/platform/ble_virtual.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

namespace virtual_adapter_process_test {

namespace c = zv::ble::central;
namespace dfu = zv::ble::dfu;
namespace pb = zv::platform::ble;
namespace cb = zv::core::cbor;
namespace tk = zv::testkit;
using zv::core::Bytes;
using namespace std::chrono_literals;

namespace {

const auto& home = zv::testkit::test_home();

// zv_virtual_adapter, started on a socket of its own and stopped (or killed) by the test.
struct AdapterProcess : tk::VirtualAdapterProcess {
  explicit AdapterProcess(const std::string& mode, std::vector<std::string> args = {})
      : tk::VirtualAdapterProcess(ZV_VIRTUAL_ADAPTER_PROGRAM, (home.path() / ("adapter-" + mode + ".sock")).string(),
                                  mode, std::move(args)) {}
};

using zv::core::run_to_end;

// Bounds that leave room for a loaded machine; nothing here waits for them to pass.
const dfu::UploadTiming timing{.first_wait = 5s, .max_wait = 15s, .request_wait = 5s};

asio::awaitable<zv::ble::BleResult<dfu::DfuClient>> open_client(std::shared_ptr<pb::BleBackend> backend) {
  auto a = co_await c::first_adapter(backend->central());
  if (!a) co_return std::unexpected(a.error());
  auto p = co_await (*a)->peripheral("C0:FF:EE:00:00:DF");
  if (!p) co_return std::unexpected(zv::ble::BleError::platform(p.error().text));
  auto conn = co_await c::connect(*p);
  if (!conn) co_return std::unexpected(conn.error());
  auto d = co_await c::discover_services(*p);
  if (!d) co_return std::unexpected(d.error());
  auto client = dfu::DfuClient::create(*p);
  auto o = co_await dfu::open_smp(client);
  if (!o) co_return std::unexpected(o.error());
  co_return client;
}

const cb::CborMap* second_slot(const dfu::ReplyBody& state) {
  auto it = state.find("images");
  if (it == state.end()) return nullptr;
  const auto* images = it->second.get_if<cb::CborArray>();
  if (!images || images->size() < 2) return nullptr;
  return (*images)[1].get_if<cb::CborMap>();
}

bool flag(const cb::CborMap& slot, std::string_view key) {
  for (const auto& [k, v] : slot)
    if (k == cb::CborValue::text(key)) return v == cb::CborValue::boolean(true);
  return false;
}

}  // namespace

TEST(VirtualAdapterProcess, FirmwareUpdateThroughTheVirtualBackend) {
  // The image stays in the second slot across the reset, where its confirmation finds it.
  AdapterProcess adapter("dfu", {"--no-boot-on-reset"});
  // The log is on for this test whatever an earlier one chose: it checks where the log goes.
  ::setenv("ZENTRAVOKE_BLE_LOG", "1", 1);
  ::setenv("ZENTRAVOKE_BLE_BACKEND", ("virtual:" + adapter.path()).c_str(), 1);
  asio::io_context io;
  auto backend = pb::default_ble_backend(io.get_executor());
  ::unsetenv("ZENTRAVOKE_BLE_BACKEND");

  auto client = run_to_end(io, open_client(backend));
  ASSERT_TRUE(client) << client.error().message();
  const auto image = zv::testkit::make_mcuboot_image(3000);
  std::uint64_t last = 0;
  dfu::UploadProgress progress = [&](std::uint64_t done, std::uint64_t) { last = done; };
  auto up = run_to_end(io, dfu::upload_image(*client, image, progress, timing));
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(last, image.size());

  const auto hash = *dfu::image_hash_for_state(image);
  auto test = run_to_end(io, dfu::mark_image_test(*client, hash, timing));
  ASSERT_TRUE(test) << test.error().message();
  auto state = run_to_end(io, dfu::read_image_state(*client, timing));
  ASSERT_TRUE(state) << state.error().message();
  const auto* slot = second_slot(*state);
  ASSERT_TRUE(slot) << "the uploaded image is in the second slot";
  EXPECT_TRUE(flag(*slot, "pending"));
  EXPECT_FALSE(flag(*slot, "confirmed"));

  // The reset reboots the adapter: the link drops right after its reply.
  auto reset = run_to_end(io, dfu::reset_device(*client, timing));
  ASSERT_TRUE(reset) << reset.error().message();
  auto after = run_to_end(io, dfu::echo(*client, "x", timing));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "platform: not connected");

  auto again = run_to_end(io, open_client(backend));
  ASSERT_TRUE(again) << again.error().message();
  auto confirm = run_to_end(io, dfu::write_image_state(*again, hash, timing));
  ASSERT_TRUE(confirm) << confirm.error().message();
  state = run_to_end(io, dfu::read_image_state(*again, timing));
  ASSERT_TRUE(state);
  slot = second_slot(*state);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(flag(*slot, "confirmed"));

  // The log of the update went to this program's own home folder.
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".zentravoke" / "ble.log"));
}

TEST(VirtualAdapterProcess, AdapterProcessThatDies) {
  AdapterProcess adapter("dfu");
  asio::io_context io;
  auto backend = pb::make_virtual_ble_backend(adapter.path());
  auto client = run_to_end(io, open_client(backend));
  ASSERT_TRUE(client) << client.error().message();
  auto stream = run_to_end(io, client->peripheral->notifications());
  ASSERT_TRUE(stream);
  EXPECT_EQ(adapter.stop(SIGKILL), 128 + SIGKILL);
  auto end = run_to_end(io, stream->recv());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), zv::core::ChannelError::closed);
  auto echo = run_to_end(io, dfu::echo(*client, "x", timing));
  ASSERT_FALSE(echo);
  EXPECT_EQ(echo.error().message(), "platform: connection to the virtual adapter lost");
}

// The frame lines ("smp-tx" or "smp-rx", the sequence number) that `log` gained past `from`.
std::vector<std::pair<std::string, int>> smp_lines_since(const std::filesystem::path& log, std::uintmax_t from) {
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::vector<std::pair<std::string, int>> out;
  for (std::string line; std::getline(in, line);) {
    const auto summary = line.find("\"summary\":\"smp-");
    const auto hex = line.find("\"hex\":\"");
    if (summary == std::string::npos || hex == std::string::npos) continue;
    // The SMP header's seventh byte is the sequence number.
    const auto seq = line.substr(hex + 7 + 12, 2);
    out.emplace_back(line.substr(summary + 11, 6), std::stoi(seq, nullptr, 16));
  }
  return out;
}

TEST(VirtualAdapterProcess, UploadLogsEveryRequestAndReplyInOrder) {
  AdapterProcess adapter("dfu");
  // The log is on for this test, and as it was for the next one.
  struct LogOn {
    std::optional<std::string> saved;
    LogOn() {
      if (const char* v = std::getenv("ZENTRAVOKE_BLE_LOG")) saved = v;
      ::setenv("ZENTRAVOKE_BLE_LOG", "1", 1);
    }
    ~LogOn() {
      if (saved)
        ::setenv("ZENTRAVOKE_BLE_LOG", saved->c_str(), 1);
      else
        ::unsetenv("ZENTRAVOKE_BLE_LOG");
    }
  } log_on;
  const auto log = zv::ble::storage::ble_log::log_settings();
  std::error_code ec;
  const auto from = std::filesystem::exists(log) ? std::filesystem::file_size(log, ec) : 0;

  asio::io_context io;
  auto backend = pb::make_virtual_ble_backend(adapter.path());
  auto client = run_to_end(io, open_client(backend));
  ASSERT_TRUE(client) << client.error().message();
  const auto image = zv::testkit::make_mcuboot_image(3000);
  auto up = run_to_end(io, dfu::upload_image(*client, image, std::nullopt, timing));
  ASSERT_TRUE(up) << up.error().message();
  const auto after_upload = smp_lines_since(log, from);
  // A request after the upload: its lines follow the upload's last reply.
  auto echo = run_to_end(io, dfu::echo(*client, "x", timing));
  ASSERT_TRUE(echo) << echo.error().message();
  const auto lines = smp_lines_since(log, from);

  // Every request is followed by its reply, the reply to the upload's last chunk included by the
  // time the upload returns, and nothing of the echo comes before it.
  ASSERT_GE(after_upload.size(), 2 * (image.size() / 182)) << "one request and one reply per chunk";
  ASSERT_EQ(lines.size(), after_upload.size() + 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].first, i % 2 == 0 ? "smp-tx" : "smp-rx");
    EXPECT_EQ(lines[i].second, lines[i - i % 2].second) << "a reply next to its own request";
    if (i >= 2 && i % 2 == 0) {
      EXPECT_EQ(lines[i].second, (lines[i - 2].second + 1) % 256) << "requests in order";
    }
  }
  EXPECT_EQ(after_upload.back().first, "smp-rx");
}

}  // namespace virtual_adapter_process_test
