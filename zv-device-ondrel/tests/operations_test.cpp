// The typed operations of the adapter client over both carriers of this package (the BLE
// peripheral host and the USB vendor channel), against the virtual adapters.
#include <zv/device_ondrel/operations.hpp>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

#include "host_rig.hpp"
#include <zv/testkit/sample_records.hpp>

namespace operations_test {

namespace ops = zv::device_ondrel::operations;
namespace c = zv::device_ondrel::client;
namespace bh = zv::device_ondrel::ble_host;
namespace mt = zv::device_ondrel::macro_transfer;
namespace uc = zv::device_ondrel::usb_control;
namespace pj = zv::protocol::jc2;
namespace om = zv::protocol::ondrel_macro;
namespace oi = zv::protocol::ondrel_info;
using E = zv::device_ondrel::OndrelDeviceError;
using zv::device_ondrel::host_rig::HostRig;
using namespace std::chrono_literals;

using Body = std::function<asio::awaitable<void>(c::Exchange&)>;

// One scenario over one carrier, each with a fresh virtual adapter.
struct Carrier {
  const char* name;
  std::function<void(Body)> run;
};
const Carrier carriers[] = {
    {"BLE peripheral host",
     [](Body body) {
       // Reads come in its chunks of 48, writes go in pieces of 96.
       HostRig rig({.v7_max_chunk = 48, .v7_write_limit = 96});
       bh::PeripheralExchange exchange(*rig.handle);
       zv::core::run_to_end(rig.io, body(exchange));
     }},
    {"USB vendor channel",
     [](Body body) {
       zv::testkit::UsbAdapterRig rig;
       rig.run([&body](uc::UsbControlClient& client) -> asio::awaitable<void> {
         uc::UsbExchange exchange(client);
         co_await body(exchange);
       });
     }},
};

using zv::testkit::sample_records::table_of;
using zv::testkit::sample_records::two_frame_macro;

template <class T>
std::string failure(const zv::device_ondrel::DeviceResult<T>& r) {
  return r ? std::string() : r.error().message();
}

TEST(Operations, EachCarrierReadsAndWritesTheSameRecords) {
  for (const auto& carrier : carriers) {
    SCOPED_TRACE(carrier.name);
    auto table = table_of(40);  // several chunks both ways
    table.crc16 ^= 1;           // stale: the write finalizes a copy
    auto finalized = table;
    finalized.finalize();
    const pj::ImuAimConfig aim{.enabled = 1, .scale_x = 700, .scale_y = -900, .deadzone_pct = 4};
    carrier.run([&](c::Exchange& x) -> asio::awaitable<void> {
      auto status = co_await ops::jc2_status(x, 1s);
      EXPECT_TRUE(status) << failure(status);
      auto families = co_await ops::jc2_families(x, 1s);
      EXPECT_TRUE(families) << failure(families);
      auto set = co_await ops::set_imu_settings(x, aim, 1s);
      EXPECT_TRUE(set) << failure(set);
      auto held = co_await ops::imu_settings<pj::ImuAimConfig>(x, 1s);
      EXPECT_EQ(held, set) << "a set answers with the record the adapter then holds";
      if (held) {
        EXPECT_EQ(held->scale_y, -900);
      }
      auto written = co_await ops::write_mapping_v7(x, table, 1s);
      EXPECT_TRUE(written) << failure(written);
      auto back = co_await ops::read_mapping_v7(x, 1s);
      EXPECT_EQ(back, finalized) << failure(back);
    });
  }
}

TEST(Operations, MacrosMoveOverEachCarrierWithOneWriteBegin) {
  for (const auto& carrier : carriers) {
    SCOPED_TRACE(carrier.name);
    auto config = two_frame_macro();
    config.crc32 = 1;  // stale: the write finalizes a copy
    auto expected = config;
    expected.finalize();
    carrier.run([&](c::Exchange& x) -> asio::awaitable<void> {
      auto written = co_await mt::write_macro_config(x, config, 1s);
      EXPECT_TRUE(written) << failure(written);
      auto back = co_await mt::read_macro_config(x, 1s);
      EXPECT_TRUE(back) << failure(back);
      if (back) {
        EXPECT_EQ(*back, expected) << "the adapter stored the blob the write-begin announced";
      }
      auto cleared = co_await mt::reset_macro_config(x, 1s);
      EXPECT_TRUE(cleared) << failure(cleared);
      auto empty = co_await mt::read_macro_config(x, 1s);
      EXPECT_TRUE(empty && empty->triggers.empty() && empty->frames.empty()) << "a reset leaves no macro";
    });
  }
}

TEST(Operations, AdapterRefusalsAndCarrierFaults) {
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualAdapterHost&)> setup;
    std::function<asio::awaitable<std::optional<E>>(c::Exchange&)> run;
    E::Kind kind;
    std::string text;
  };
  auto error_of = [](auto r) -> std::optional<E> { return r ? std::nullopt : std::optional<E>(r.error()); };
  const Case cases[] = {
      {"a refused query is Jc2Rejected with the status as its code", [](auto& a) { a.faults().refuse_jc2 = 1; },
       [&](c::Exchange& x) -> asio::awaitable<std::optional<E>> {
         co_return error_of(co_await ops::jc2_status(x, 1s));
       },
       E::Kind::Jc2Rejected, ""},
      {"a refused table read ends at its first step", [](auto& a) { a.faults().refuse_jc2 = 1; },
       [&](c::Exchange& x) -> asio::awaitable<std::optional<E>> {
         co_return error_of(co_await ops::read_mapping_v7(x, 1s));
       },
       E::Kind::Jc2Rejected, ""},
      {"a status payload too short for its record is named with its bytes",
       [](auto& a) { a.records().status_bytes = 3; },
       [&](c::Exchange& x) -> asio::awaitable<std::optional<E>> { co_return error_of(co_await ops::status(x, 1s)); },
       E::Kind::InfoParse, "short OndrelStatusAck payload: 000201"},
      {"a silent adapter is a timeout carrying the limit", [](auto& a) { a.faults().silent_control = true; },
       [&](c::Exchange& x) -> asio::awaitable<std::optional<E>> {
         co_return error_of(co_await ops::device_type(x, 50ms));
       },
       E::Kind::Timeout, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HostRig rig;
    c.setup(*rig.adapter);
    bh::PeripheralExchange exchange(*rig.handle);
    auto error = zv::core::run_to_end(rig.io, c.run(exchange));
    ASSERT_TRUE(error.has_value()) << "the operation succeeded";
    EXPECT_EQ(error->kind, c.kind) << error->message();
    if (c.kind == E::Kind::Jc2Rejected) {
      EXPECT_EQ(static_cast<int>(error->jc2_reject), 5);
    }
    if (c.kind == E::Kind::Timeout) {
      EXPECT_EQ(error->timeout, 50ms);
    }
    if (!c.text.empty()) {
      EXPECT_EQ(error->text, c.text);
    }
  }
}

TEST(Operations, InfoRecordsOverTheHostAndNotOverUsb) {
  HostRig rig;
  rig.adapter->records().reboot_status = 1;
  bh::PeripheralExchange exchange(*rig.handle);
  auto status = zv::core::run_to_end(rig.io, ops::status(exchange, 1s));
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->firmware_text(), "1.12.3");
  auto reboot = zv::core::run_to_end(rig.io, ops::reboot(exchange, 3, 1s));
  ASSERT_TRUE(reboot) << reboot.error().message();
  EXPECT_EQ(*reboot, (oi::OndrelRebootAck{.status = 1, .delay = 3}))
      << "the refusal's status comes back for the caller to judge, with the delay echoed";
  rig.adapter->records().reboot_bytes = 0;
  auto empty = zv::core::run_to_end(rig.io, ops::reboot(exchange, 3, 1s));
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, std::nullopt) << "an empty acknowledgement is no record: neither accepted nor refused";

  zv::testkit::UsbAdapterRig usb;
  usb.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto s = co_await ops::status(x, 1s);
    EXPECT_FALSE(s);
    if (!s) {
      EXPECT_EQ(s.error().kind, E::Kind::Unsendable) << "INFO messages do not travel over USB";
    }
  });
}

// A fault of a table transfer carries what the answers said, for each front end to word; the
// error's own words are the USB commands'.
TEST(Operations, TableTransferFaultsCarryTheirData) {
  HostRig rig({.shift_chunk_echo = true});
  bh::PeripheralExchange exchange(*rig.handle);
  auto back = zv::core::run_to_end(rig.io, ops::read_mapping_v7(exchange, 1s));
  ASSERT_FALSE(back) << "the table was read";
  ASSERT_EQ(back.error().kind, E::Kind::Transfer) << back.error().message();
  EXPECT_EQ(back.error().transfer,
            (zv::device_ondrel::TransferFault{
                .kind = zv::device_ondrel::TransferFault::Kind::bad_chunk, .offset = 96, .length = 48}))
      << "the piece the answer echoed, of the v7 table";
  EXPECT_EQ(back.error().message(), "info parse error: bad JC2 mapping v7 chunk: offset=96 len=48");
}

// Every write asks the adapter's info first and keeps to pieces of min(max_chunk, 96): an
// adapter may refuse a piece larger than the max_chunk it reports. A failed step is the last.
TEST(Operations, TableWritesKeepToTheAdaptersPieces) {
  using Sub = pj::Jc2SubCommand;
  auto code = [](Sub s) { return std::to_underlying(s); };
  struct Case {
    const char* why;
    zv::testkit::VirtualJc2Config adapter;
    std::string outcome;  // "ok", or the failure's kind and the sub-command it belongs to
    std::vector<std::uint8_t> first_requests;
    std::size_t largest_piece;
  };
  const Case cases[] = {
      {"an adapter that reports 48 and takes no more",
       {.v7_max_chunk = 48},
       "ok",
       {code(Sub::MAPPING_V7_INFO), code(Sub::WRITE_MAPPING_V7_BEGIN), code(Sub::WRITE_MAPPING_V7_CHUNK)},
       48},
      {"an adapter that reports 48 gets 48 even where it would take 96",
       {.v7_max_chunk = 48, .v7_write_limit = 96},
       "ok",
       {code(Sub::MAPPING_V7_INFO), code(Sub::WRITE_MAPPING_V7_BEGIN), code(Sub::WRITE_MAPPING_V7_CHUNK)},
       48},
      {"an adapter that reports 96 gets 96",
       {.v7_max_chunk = 96},
       "ok",
       {code(Sub::MAPPING_V7_INFO), code(Sub::WRITE_MAPPING_V7_BEGIN), code(Sub::WRITE_MAPPING_V7_CHUNK)},
       96},
      {"an info refused ends the write before its begin",
       {.v7_max_chunk = 48, .refuse = {code(Sub::MAPPING_V7_INFO)}},
       "refused 5 at MAPPING_V7_INFO",
       {code(Sub::MAPPING_V7_INFO)},
       0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    HostRig rig(cs.adapter);
    bh::PeripheralExchange carrier(*rig.handle);
    c::RecordingExchange exchange(carrier);
    const auto table = table_of(40);
    auto written = zv::core::run_to_end(rig.io, ops::write_mapping_v7(exchange, table, 1s));
    const std::string outcome =
        written ? "ok"
                : fmt::format("refused {} at {}", static_cast<int>(written.error().jc2_reject),
                              pj::sub_command_name(exchange.last_code()).value_or("?"));
    EXPECT_EQ(outcome, cs.outcome) << failure(written);
    auto& server = rig.adapter->jc2();
    const auto sent = server.requests();
    ASSERT_GE(sent.size(), cs.first_requests.size());
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.begin() + cs.first_requests.size()), cs.first_requests);
    EXPECT_EQ(server.tables().largest_write_chunk(), cs.largest_piece);
    EXPECT_EQ(server.tables().commits(), cs.outcome == "ok" ? 1 : 0) << "no commit follows a failure";
    if (cs.outcome == "ok") {
      auto stored = table;
      stored.finalize();
      EXPECT_EQ(server.tables().table().entries, stored.entries);
    }
  }
}

TEST(Operations, ARecordingExchangeKnowsTheRequestAFailureBelongsTo) {
  HostRig rig({.silent = {std::to_underlying(pj::Jc2SubCommand::READ_MAPPING_V7_CHUNK)}});
  bh::PeripheralExchange carrier(*rig.handle);
  c::RecordingExchange exchange(carrier);
  EXPECT_FALSE(exchange.last().has_value());
  EXPECT_EQ(exchange.last_request(), c::Request{}) << "before any request, a request of nothing";
  auto back = zv::core::run_to_end(rig.io, ops::read_mapping_v7(exchange, 120ms));
  ASSERT_FALSE(back) << "the silent adapter answered";
  EXPECT_EQ(back.error().kind, E::Kind::Timeout);
  ASSERT_TRUE(exchange.last().has_value());
  EXPECT_EQ(exchange.last()->request,
            (c::Request{.channel = c::Channel::jc2,
                        .code = std::to_underlying(pj::Jc2SubCommand::READ_MAPPING_V7_CHUNK),
                        .params = {0, 0, 48},
                        .record = true}))
      << "the first chunk went unanswered, after the info";
  EXPECT_EQ(exchange.last()->limit, 120ms);
  EXPECT_EQ(exchange.last_request(), exchange.last()->request);
  EXPECT_EQ(back.error().timeout, 120ms) << "the timeout carries the limit it waited for";
}

TEST(Operations, LegacyMappingRecordIsWrittenAsItStands) {
  HostRig rig;
  bh::PeripheralExchange exchange(*rig.handle);
  auto held = zv::core::run_to_end(rig.io, ops::read_mapping(exchange, 1s));
  ASSERT_TRUE(held) << held.error().message();
  auto record = *held;
  record.checksum = record.compute_checksum();
  auto written = zv::core::run_to_end(rig.io, ops::write_mapping(exchange, record, 1s));
  ASSERT_TRUE(written) << written.error().message();
  auto back = zv::core::run_to_end(rig.io, ops::read_mapping(exchange, 1s));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->copy_wire_bytes(), record.copy_wire_bytes());
}

using Bytes = std::vector<std::uint8_t>;

// The answers of a mode change or a DFU entry as one line: the first answer, then the reboot
// request that follows an acknowledgement (or why none came).
template <class Ack>
std::string answered(const zv::device_ondrel::DeviceResult<Ack>& first,
                     const zv::device_ondrel::DeviceResult<oi::RebootReq>* then) {
  if (!first) return failure(first);
  std::string line;
  if constexpr (std::is_same_v<Ack, ops::ModeAnswer>) {
    if (const auto* reboot = std::get_if<oi::RebootReq>(&*first))
      return fmt::format("reboot {} in place of the ack", oi::name(reboot->reason));
    line = fmt::format("ack {}", std::get<oi::DeviceTypeWriteAck>(*first).status);
  } else {
    line = fmt::format("ack {}", first->status);
  }
  if (then) line += ", then " + (*then ? fmt::format("reboot {}", oi::name((*then)->reason)) : failure(*then));
  return line;
}

// The adapter may answer a mode change with its reboot request alone; a front end that waits for
// the acknowledgement only reports a switch that happened as failed. An acknowledgement is
// followed by the reboot request, which must not be lost between the two waits.
TEST(Operations, ModeChangeTakesTheAcknowledgementOrTheRebootRequest) {
  using Faults = zv::testkit::VirtualHostFaults;
  struct Case {
    const char* why;
    std::function<void(Faults&)> fault;
    std::string answers;
    zv::ble::DeviceMode mode_after;
  };
  const Case cases[] = {
      {"acknowledged, then the reboot request", [](Faults&) {}, "ack 0, then reboot DeviceType",
       zv::ble::DeviceMode::Xbox360},
      {"the reboot request alone", [](Faults& f) { f.reboot_without_ack = true; },
       "reboot DeviceType in place of the ack", zv::ble::DeviceMode::Xbox360},
      {"refused: no reboot follows", [](Faults& f) { f.reject_device_type = true; },
       "ack 1, then response timeout after 200ms", zv::ble::DeviceMode::NsPro},
      // The adapter switched; its answers were lost.
      {"no answer at all", [](Faults& f) { f.drop_replies = 1; }, "response timeout after 200ms",
       zv::ble::DeviceMode::Xbox360},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    HostRig rig;
    cs.fault(rig.adapter->faults());
    bh::PeripheralExchange exchange(*rig.handle);
    // An answer that should come gets the whole patience; one that should not, a short wait.
    const auto silent = cs.answers.find("timeout") != std::string::npos;
    const auto bound = silent ? 200ms : zv::testkit::hang_limit;
    auto first = zv::core::run_to_end(rig.io, ops::set_mode(exchange, zv::ble::DeviceMode::Xbox360, bound));
    std::optional<zv::device_ondrel::DeviceResult<oi::RebootReq>> then;
    if (first && std::holds_alternative<oi::DeviceTypeWriteAck>(*first))
      then = zv::core::run_to_end(rig.io, ops::reboot_request(exchange, bound));
    EXPECT_EQ(answered(first, then ? &*then : nullptr), cs.answers);
    EXPECT_EQ(rig.adapter->mode(), cs.mode_after);
    ASSERT_FALSE(rig.adapter->info_frames().empty());
    EXPECT_EQ(rig.adapter->info_frames().front(), (Bytes{oi::DEVICE_TYPE_WRITE_REQ, 0x01, 0x03}));
  }
}

TEST(Operations, DfuEntryIsAcknowledgedThenFollowedByTheRebootRequest) {
  struct Case {
    const char* why;
    std::uint8_t ack_status;
    std::optional<std::uint8_t> reason;
    std::string answers;
  };
  const Case cases[] = {
      {"accepted, then a reboot for the update", 0, 3, "ack 0, then reboot Dfu"},
      {"accepted, then a reboot for another reason", 0, 2, "ack 0, then reboot DeviceType"},
      {"refused", 1, 3, "ack 1, then response timeout after 200ms"},
      {"accepted without a reboot request", 0, std::nullopt, "ack 0, then response timeout after 200ms"},
  };
  const Bytes metadata(29, 0x01);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    HostRig rig;
    auto& records = rig.adapter->records();
    records.dfu_switch = true;
    records.dfu_ack_status = cs.ack_status;
    records.dfu_reboot_reason = cs.reason;
    bh::PeripheralExchange exchange(*rig.handle);
    auto ack = zv::core::run_to_end(rig.io, ops::enter_dfu(exchange, metadata, zv::testkit::hang_limit));
    const bool silent = cs.answers.ends_with("timeout after 200ms");
    auto then = zv::core::run_to_end(rig.io, ops::reboot_request(exchange, silent ? 200ms : zv::testkit::hang_limit));
    EXPECT_EQ(answered(ack, &then), cs.answers);
  }
}

TEST(Operations, AFollowUpNeedsARequestBeforeItAndACarrierThatListens) {
  HostRig rig;
  bh::PeripheralExchange exchange(*rig.handle);
  auto early = zv::core::run_to_end(rig.io, ops::reboot_request(exchange, 200ms));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, E::Kind::Unsendable);

  zv::testkit::UsbAdapterRig usb;
  usb.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto mode = co_await ops::set_mode(x, zv::ble::DeviceMode::Kbm, 1s);
    EXPECT_FALSE(mode);
    if (!mode) {
      EXPECT_EQ(mode.error().kind, E::Kind::Unsendable) << "INFO messages do not travel over USB";
    }
    auto reboot = co_await ops::reboot_request(x, 1s);
    EXPECT_FALSE(reboot);
    if (!reboot) {
      EXPECT_EQ(reboot.error().kind, E::Kind::Unsendable);
    }
  });
}

}  // namespace operations_test
