// The one edit of the v7 mapping table, over the BLE host carrier against the virtual adapter.
#include <zv/device_ondrel/mapping_edit.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "host_rig.hpp"
#include <zv/testkit/sample_records.hpp>

namespace mapping_edit_test {

namespace me = zv::device_ondrel::mapping_edit;
namespace c = zv::device_ondrel::client;
namespace bh = zv::device_ondrel::ble_host;
namespace pj = zv::protocol::jc2;
using zv::device_ondrel::host_rig::HostRig;
using zv::testkit::sample_records::table_of;
using Sub = pj::Jc2SubCommand;
using namespace std::chrono_literals;

me::Entry binding(std::string_view source, std::string_view target) {
  return *pj::bind_mapping("kbm", source, target, {});
}

TEST(MappingEdit, NewEntriesReplaceTheirKeyAndKeepWithinTheTable) {
  const auto a = binding("right.a", "key:space");
  const auto a2 = binding("right.a", "key:enter");  // the same key: source and target device
  const auto b = binding("right.b", "key:a");
  const auto many = [](std::size_t n, const me::Entry& e) { return std::vector<me::Entry>(n, e); };
  const auto plus = [](std::vector<me::Entry> v, const me::Entry& e) {
    v.push_back(e);
    return v;
  };
  struct Case {
    const char* why;
    std::vector<me::Entry> table;
    std::vector<me::Entry> added;
    bool append;
    std::optional<std::vector<me::Entry>> after;  // none: refused, the table unchanged
  };
  const Case cases[] = {
      {"every entry of the key goes, the others keep their order", {a, b, a2}, {a2}, false, std::vector{b, a2}},
      {"an append keeps the entries of the key", {a, b}, {a2}, true, std::vector{a, b, a2}},
      {"the entries of a vector share the first one's key", {a, b}, {a2, a}, false, std::vector{b, a2, a}},
      {"a new key in a full table", many(96, b), {a}, false, std::nullopt},
      {"a replacement in a full table keeps it full", plus(many(95, b), a), {a2}, false, plus(many(95, b), a2)},
      {"an append to a full table", plus(many(95, b), a), {a2}, true, std::nullopt},
      {"two new entries into 95", many(95, b), {a, a2}, false, std::nullopt},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    auto entries = cs.table;
    EXPECT_EQ(me::add_entries(entries, cs.added, cs.append), cs.after.has_value());
    EXPECT_EQ(entries, cs.after.value_or(cs.table));
  }
  auto t = pj::Jc2MappingV7Config::default_template();
  t.entries = many(96, b);
  EXPECT_EQ(me::adding({a}, false, "full!")(t), std::unexpected(std::string("full!")));
}

// Passes every request on; once the table has been committed, the adapter refuses the next one
// (the read-back).
class RefuseAfterCommit final : public c::Exchange {
 public:
  RefuseAfterCommit(c::Exchange& inner, zv::testkit::VirtualAdapterHost& adapter) : inner_(inner), adapter_(adapter) {}
  asio::awaitable<zv::device_ondrel::DeviceResult<c::Reply>> request(c::Request request,
                                                                    std::chrono::milliseconds limit) override {
    if (committed_) adapter_.faults().refuse_jc2 = 1;
    committed_ = committed_ || request.code == std::to_underlying(Sub::WRITE_MAPPING_V7_COMMIT);
    co_return co_await inner_.request(std::move(request), limit);
  }

 private:
  c::Exchange& inner_;
  zv::testkit::VirtualAdapterHost& adapter_;
  bool committed_ = false;
};

std::string what_happened(const me::EditResult& r) {
  if (r) {
    switch (r->kind) {
      case me::Outcome::Kind::dry_run:
        return "dry run";
      case me::Outcome::Kind::written:
        return "written";
      case me::Outcome::Kind::read_back:
        return "read back";
    }
  }
  if (const auto* refused = std::get_if<me::Refusal>(&r.error())) return "refused: " + refused->text;
  const auto& failed = std::get<me::DeviceFailure>(r.error());
  static constexpr const char* steps[] = {"read", "write", "read back", "reset"};
  return std::string("failed at ") + steps[static_cast<int>(failed.step)];
}

TEST(MappingEdit, TheEditedTableIsShownOrWrittenAndReadBack) {
  const auto info = std::to_underlying(Sub::MAPPING_V7_INFO);
  struct Case {
    const char* why;
    zv::testkit::VirtualJc2Config adapter;
    me::Store store;
    bool refuse_change;
    bool refuse_after_commit;
    std::string outcome;
    int commits;
  };
  const Case cases[] = {
      {"a dry run writes nothing", {}, {.dry_run = true, .readback = true}, false, false, "dry run", 0},
      {"a write", {}, {}, false, false, "written", 1},
      {"a write read back", {}, {.readback = true}, false, false, "read back", 1},
      {"a refused change writes nothing", {}, {}, true, false, "refused: no such setting", 0},
      {"a refused read writes nothing", {.refuse = {info}}, {}, false, false, "failed at read", 0},
      {"a refused begin commits nothing",
       {.refuse = {std::to_underlying(Sub::WRITE_MAPPING_V7_BEGIN)}},
       {},
       false,
       false,
       "failed at write",
       0},
      {"a refused read-back comes after the commit", {}, {.readback = true}, false, true, "failed at read back", 1},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    HostRig rig(cs.adapter);
    auto& tables = rig.adapter->jc2().tables();
    tables.set_table(table_of(3));
    bh::PeripheralExchange carrier(*rig.handle);
    RefuseAfterCommit refusing(carrier, *rig.adapter);
    c::Exchange& exchange = cs.refuse_after_commit ? static_cast<c::Exchange&>(refusing) : carrier;
    const bool refuse = cs.refuse_change;
    const me::Change change = [refuse](me::Table& t) -> std::expected<void, std::string> {
      if (refuse) return std::unexpected(std::string("no such setting"));
      t.left_imu_enabled = 0;
      t.entries.pop_back();
      t.crc16 ^= 1;  // stale until the edit finalizes it
      return {};
    };
    const me::Transfer transfer{.limit = 1s};
    auto r = zv::core::run_to_end(rig.io, me::edit(exchange, change, cs.store, transfer));
    EXPECT_EQ(what_happened(r), cs.outcome);
    EXPECT_EQ(tables.commits(), cs.commits);
    auto edited = table_of(2);
    edited.left_imu_enabled = 0;
    edited.finalize();
    if (cs.outcome == "dry run" || cs.outcome == "read back") {
      EXPECT_EQ(r->table, edited);
    }
    if (cs.commits == 1) {
      EXPECT_EQ(tables.table(), edited);
    }
  }
}

// The edit's read has asked the info already: its write takes the pieces from that answer
// rather than asking again, and still sends no piece larger than the adapter reported.
TEST(MappingEdit, AnEditAsksTheInfoOnceAndWritesInThePiecesItReported) {
  const auto code = [](Sub s) { return std::to_underlying(s); };
  struct Case {
    const char* why;
    zv::testkit::VirtualJc2Config adapter;
    std::size_t piece;
  };
  const Case cases[] = {
      {"an adapter that reports 40", {.v7_max_chunk = 40}, 40},
      {"an adapter that reports 48 gets 48 even where it would take 96",
       {.v7_max_chunk = 48, .v7_write_limit = 96},
       48},
      {"an adapter that reports 96 gets 96", {.v7_max_chunk = 96}, 96},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    HostRig rig(cs.adapter);
    auto& server = rig.adapter->jc2();
    server.tables().set_table(table_of(20));
    bh::PeripheralExchange carrier(*rig.handle);
    const me::Change change = [](me::Table& t) -> std::expected<void, std::string> {
      t.entries.pop_back();
      return {};
    };
    auto r = zv::core::run_to_end(rig.io, me::edit(carrier, change, {}, {.limit = 1s}));
    EXPECT_EQ(what_happened(r), "written");
    auto edited = table_of(19);
    edited.finalize();
    EXPECT_EQ(server.tables().table(), edited);
    const auto pieces = [](std::size_t len, std::size_t piece) { return (len + piece - 1) / piece; };
    std::vector<std::uint8_t> expected{code(Sub::MAPPING_V7_INFO)};
    expected.insert(expected.end(), pieces(table_of(20).to_bytes().size(), std::min<std::size_t>(cs.piece, 96)),
                    code(Sub::READ_MAPPING_V7_CHUNK));
    expected.push_back(code(Sub::WRITE_MAPPING_V7_BEGIN));
    expected.insert(expected.end(), pieces(edited.to_bytes().size(), cs.piece), code(Sub::WRITE_MAPPING_V7_CHUNK));
    expected.push_back(code(Sub::WRITE_MAPPING_V7_COMMIT));
    EXPECT_EQ(server.requests(), expected);
    EXPECT_EQ(server.tables().largest_write_chunk(), cs.piece);
  }
}

TEST(MappingEdit, AStoredTableIsNotReadFirstAndAResetReadsBackWhenAsked) {
  HostRig rig;
  auto& server = rig.adapter->jc2();
  bh::PeripheralExchange carrier(*rig.handle);
  const me::Transfer transfer{.limit = 1s};
  const me::Store dry{.dry_run = true};
  auto shown = zv::core::run_to_end(rig.io, me::store(carrier, table_of(4), dry, transfer));
  EXPECT_EQ(what_happened(shown), "dry run");
  EXPECT_TRUE(server.requests().empty()) << "a dry run of a table asks nothing";

  const me::Store plain{};
  auto written = zv::core::run_to_end(rig.io, me::store(carrier, table_of(4), plain, transfer));
  EXPECT_EQ(what_happened(written), "written");
  EXPECT_EQ(std::ranges::count(server.requests(), std::to_underlying(Sub::READ_MAPPING_V7_CHUNK)), 0)
      << "no read before it";
  EXPECT_EQ(std::ranges::count(server.requests(), std::to_underlying(Sub::MAPPING_V7_INFO)), 1)
      << "a write without a read asks the info itself";
  EXPECT_EQ(server.tables().table(), table_of(4));

  auto reset = zv::core::run_to_end(rig.io, me::reset(carrier, true, transfer));
  EXPECT_EQ(what_happened(reset), "read back");
  EXPECT_EQ(reset->table, server.tables().table());
  EXPECT_NE(reset->table, table_of(4)) << "the adapter's default table again";
  rig.adapter->faults().refuse_jc2 = 1;
  EXPECT_EQ(what_happened(zv::core::run_to_end(rig.io, me::reset(carrier, false, transfer))), "failed at reset");
}

}  // namespace mapping_edit_test
