// The macro transfers and the store of `macro set` and `import` against the adapter's macro
// store, with one fault applied to its answers, worded as the local session words them.
#include <zv/device_ondrel/macro_transfer.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zv/core/async.hpp>
#include <zv/core/bytes.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>
#include <zv/testkit/virtual_adapter_macros.hpp>

#include <zv/testkit/sample_records.hpp>

namespace macro_transfer_test {

namespace c = zv::device_ondrel::client;
namespace mt = zv::device_ondrel::macro_transfer;
namespace om = zv::protocol::ondrel_macro;
using E = zv::device_ondrel::OndrelDeviceError;
using S = om::MacroSubCommand;
using zv::testkit::sample_records::two_frame_macro;
using namespace std::chrono_literals;

using Fault = std::function<void(const c::Request&, c::Reply&)>;

// The adapter's macro store answering each macro request; `fault` may change an answer.
class StoreExchange final : public c::Exchange {
 public:
  // The chunk size is what the store announces and serves; an empty fault leaves its answers as
  // they are.
  explicit StoreExchange(std::uint8_t max_chunk = 64, Fault fault = {}) : store(max_chunk), fault_(std::move(fault)) {}
  // The order of the steps matters to the tests. The store handles the request first, then the
  // fault edits the reply, so a fault changes what the caller sees and not what the store did. The
  // request is recorded last, refused or not, so a failing request is the final entry of `asked`.
  // The timeout is ignored, because the answer is ready at once.
  asio::awaitable<zv::device_ondrel::DeviceResult<c::Reply>> request(c::Request request,
                                                                     std::chrono::milliseconds) override {
    // An EXPECT and not an ASSERT, because a fatal assertion contains a plain `return`, which a
    // coroutine may not have.
    EXPECT_EQ(request.channel, c::Channel::macro);
    auto a = store.handle(request.code, zv::core::Bytes(request.params.begin(), request.params.end()));
    c::Reply reply{.status = a.status, .payload = std::vector<std::uint8_t>(a.payload.begin(), a.payload.end())};
    // Calling an empty std::function throws, and rows without a fault pass one.
    if (fault_) fault_(request, reply);
    asked.push_back(request);
    co_return reply;
  }
  // Public so that a test can set the held configuration or a commit refusal beforehand and look
  // at what is held afterwards.
  zv::testkit::VirtualMacroServer store;
  std::vector<c::Request> asked;

 private:
  Fault fault_;
};

std::uint8_t code(S sub) { return std::to_underlying(sub); }

// The sub-commands asked, in order.
std::vector<std::uint8_t> subs(const StoreExchange& x) {
  std::vector<std::uint8_t> out;
  for (const auto& r : x.asked) out.push_back(r.code);
  return out;
}

// The offset is in the first two parameter bytes, low byte first: 0x40 0x01 gives 64 + 256 = 320.
// A request too short to carry one counts as offset 0.
std::size_t offset_of(const c::Request& r) { return r.params.size() >= 2 ? r.params[0] | (r.params[1] << 8) : 0; }

// The exchange's own failures as the error words them.
std::string as_it_is(const E& e, const c::Request&) { return e.message(); }

// "ok", or the failure in the BLE front ends' words for the request that failed.
std::string failed(const E& e, const c::RecordingExchange& sent) {
  // The error alone does not say which request it belongs to, so the recorded requests go along
  // with it; `as_it_is` supplies the words for failures that come from the exchange itself.
  return zv::adapter_words::macro_failure_text(e, sent, &as_it_is);
}
template <class T>
std::string outcome(const zv::device_ondrel::DeviceResult<T>& r, const c::RecordingExchange& sent) {
  return r ? std::string("ok") : failed(r.error(), sent);
}

// A read asks for the info and then for the chunks, and the faults follow that path. The kinds
// separate two sorts of failure: a status other than 0 is MacroRejected, while an answer that
// arrives but makes no sense is Transfer.
TEST(MacroTransfer, FaultsOfTheRepliesEndTheRead) {
  struct Case {
    const char* why;
    Fault fault;
    std::string text;  // the failure begins with it
    E::Kind kind;
  };
  const Case cases[] = {
      {"a refused info",
       [](const c::Request& q, c::Reply& r) {
         if (q.code == code(S::MACRO_INFO)) r.status = 5;
       },
       "Ondrel macro info failed (status=0x05)", E::Kind::MacroRejected},
      {"max_chunk 0",
       [](const c::Request& q, c::Reply& r) {
         // Byte 20 of the info carries the chunk size. A size of 0 could not move the read
         // forward, so it has to be refused before the first chunk is asked for.
         if (q.code == code(S::MACRO_INFO)) r.payload[20] = 0;
       },
       "invalid Ondrel macro info: total_len=416 max_chunk=0", E::Kind::Transfer},
      {"an info record of 400 bytes",
       [](const c::Request& q, c::Reply& r) {
         // Low byte first, 0x90 and 0x01 make 144 + 256 = 400. The comma keeps both assignments
         // under the one `if`.
         if (q.code == code(S::MACRO_INFO)) r.payload[6] = 0x90, r.payload[7] = 1;
       },
       "decode Ondrel macro info: ", E::Kind::Transfer},
      {"a chunk of 2 bytes",
       [](const c::Request& q, c::Reply& r) {
         // Too short for blob bytes, which start at index 3 of the payload, after the echoed
         // offset and length.
         if (q.code == code(S::READ_MACRO_CHUNK)) r.payload.resize(2);
       },
       "short Ondrel macro chunk", E::Kind::Transfer},
      {"another offset echoed",
       [](const c::Request& q, c::Reply& r) {
         // Leaves the first chunk alone and alters the one at offset 64, so the echo is shown to
         // be checked beyond the start of the read.
         if (q.code == code(S::READ_MACRO_CHUNK) && r.payload[0] == 64) r.payload[0] = 65;
       },
       "bad Ondrel macro chunk offset=65 len=64", E::Kind::Transfer},
      {"a refused chunk is named by the chunk request",
       [](const c::Request& q, c::Reply& r) {
         if (q.code == code(S::READ_MACRO_CHUNK)) r.status = 2;
       },
       "Ondrel macro read chunk failed (status=0x02)", E::Kind::MacroRejected},
      {"a corrupted blob",
       [](const c::Request& q, c::Reply& r) {
         // Index 3 is the first blob byte of the chunk. The test looks at the offset's low byte,
         // which is 0 at offset 0 and again at 256, so both chunks are altered; the damage at the
         // start is enough for the decoding to fail.
         if (q.code == code(S::READ_MACRO_CHUNK) && r.payload[0] == 0) r.payload[3] = 'X';
       },
       "decode Ondrel macro v1: ", E::Kind::Transfer},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    StoreExchange store(64, cs.fault);
    // Wraps the store so that the transfer's requests are noted on their way through; the failure
    // text is worded from these notes.
    c::RecordingExchange sent(store);
    asio::io_context io;
    auto r = zv::core::run_to_end(io, mt::read_macro_config(sent, 1s));
    ASSERT_FALSE(r) << "the configuration was read";
    EXPECT_EQ(r.error().kind, cs.kind) << r.error().message();
    // Only the beginning is compared, since the decoding failures go on with a reason that the
    // rows do not pin down.
    EXPECT_TRUE(outcome(r, sent).starts_with(cs.text)) << outcome(r, sent);
  }
}

// 448 bytes: four pieces of 96 and one of 64, or seven of the adapter's 64.
TEST(MacroTransfer, WritesEndAtTheirFirstFailureAndNoCommitFollowsIt) {
  auto too_many = two_frame_macro();
  // Copies of the first trigger bring the count to 25, one past the limit of 24. The standard lets
  // push_back take an element of the very vector it grows.
  for (int i = 0; i < 24; ++i) too_many.triggers.push_back(too_many.triggers[0]);
  const std::uint8_t begin = code(S::WRITE_MACRO_BEGIN), piece = code(S::WRITE_MACRO_CHUNK),
                     commit = code(S::WRITE_MACRO_COMMIT), info = code(S::MACRO_INFO);
  struct Case {
    const char* why;
    om::OndrelMacroV1Config config;
    mt::WritePieces pieces;
    Fault fault;
    // The status with which the store answers the commit; 0 lets it through.
    std::uint8_t refuse_commit;
    std::string text;  // "ok", or the failure begins with it
    // The exact sequence of requests, so an extra piece or a commit after a failure is noticed as
    // well as a missing one.
    std::vector<std::uint8_t> asked;
    std::size_t largest_piece;
  };
  const Case cases[] = {
      {"fixed pieces",
       two_frame_macro(),
       mt::WritePieces::fixed,
       {},
       0,
       "ok",
       {begin, piece, piece, piece, piece, piece, commit},
       96},
      {"the adapter's pieces, after its info",
       two_frame_macro(),
       mt::WritePieces::adapter_max,
       {},
       0,
       "ok",
       {info, begin, piece, piece, piece, piece, piece, piece, piece, commit},
       64},
      {"an info refused leaves the pieces at 96",
       two_frame_macro(),
       mt::WritePieces::adapter_max,
       [&](const c::Request& q, c::Reply& r) {
         // A refused info ends a read but not a write: the write has a piece size to fall back on.
         // The lambda refers to a local of the test, which outlives the rows.
         if (q.code == info) r.status = 5;
       },
       0,
       "ok",
       {info, begin, piece, piece, piece, piece, piece, commit},
       96},
      {"a refused piece: nothing more, no commit",
       two_frame_macro(),
       mt::WritePieces::fixed,
       [](const c::Request& q, c::Reply& r) {
         // Pieces start at 0, 96 and 192, so this refuses the third; the expected list therefore
         // holds three pieces and stops there.
         if (q.code == code(S::WRITE_MACRO_CHUNK) && offset_of(q) == 192) r.status = 2;
       },
       0,
       "Ondrel macro write chunk failed (status=0x02)",
       {begin, piece, piece, piece},
       96},
      {"a refused commit means the firmware does not run the macro",
       two_frame_macro(),
       mt::WritePieces::fixed,
       {},
       1,
       "Ondrel macro commit failed (status=0x01); target_not_implemented means v0.12 firmware executes KBM macros only",
       {begin, piece, piece, piece, piece, piece, commit},
       96},
      {"25 triggers are refused before anything is sent",
       too_many,
       mt::WritePieces::fixed,
       {},
       0,
       "invalid Ondrel macro for v0.12 firmware: ",
       {},
       0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    StoreExchange store(64, cs.fault);
    // Set in the store and not through a fault, because a fault would change the answer after the
    // store had already taken the commit.
    store.store.refuse_commit = cs.refuse_commit;
    c::RecordingExchange sent(store);
    asio::io_context io;
    auto config = cs.config;
    config.crc32 = 1;  // stale: the write finalizes a copy
    auto w = zv::core::run_to_end(io, mt::write_macro_config(sent, config, 1s, cs.pieces));
    EXPECT_TRUE(outcome(w, sent).starts_with(cs.text)) << outcome(w, sent);
    EXPECT_EQ(config.crc32, 1u) << "the caller's configuration is left as it was";
    EXPECT_EQ(subs(store), cs.asked);
    std::size_t largest = 0;
    for (const auto& q : store.asked)
      if (q.code == piece) largest = std::max(largest, q.params.size() - 2);
    // The two offset bytes are not counted as piece data. With no piece sent the largest stays 0,
    // which is what the row refused beforehand expects.
    EXPECT_EQ(largest, cs.largest_piece);
    if (cs.text == "ok") {
      // Built from the row's configuration and finalized here, since the store must hold the
      // correct checksum and not the stale one handed to the write.
      auto expected = cs.config;
      expected.finalize();
      EXPECT_EQ(store.store.config(), expected);
    }
  }
}

// A macro of its own name and trigger key, as `macro set` builds it.
om::OndrelMacroV1Config macro_named(std::string name, std::string key) {
  // The result is dereferenced unchecked, so the name and key must be ones that the build accepts.
  // The tap is the same for all these macros; the tests tell them apart by trigger key.
  om::MacroSpec spec;
  spec.name = std::move(name);
  spec.trigger = std::move(key);
  spec.tap = {"key.a"};
  return *om::build_macro_config(spec);
}

// A merge reads the held macros, joins the new one to them and writes the result; a replace goes
// straight to the write. The rows check that a failure before the write leaves the store as it
// was.
TEST(MacroStore, MergesIntoTheAdaptersMacrosAndWritesNothingAfterAFailedRead) {
  auto held = *om::merge_macro_configs(macro_named("duck", "key.d"), macro_named("jump", "key.j"));
  held.capability_bits = 0x71;  // more than its macros need: the adapter's, not computed
  // Comes after the bits are changed, so that the checksum is made from the record in its final
  // state.
  held.finalize();
  auto full = om::OndrelMacroV1Config::new_empty();
  // The names m0 to m23 must differ, because merging a macro of a name already held replaces it;
  // the shared key does not matter. The result stands exactly at the limit of 24, so one more name
  // is too many.
  for (int i = 0; i < 24; ++i) full = *om::merge_macro_configs(full, macro_named("m" + std::to_string(i), "key.b"));
  struct Case {
    const char* why;
    om::OndrelMacroV1Config held;
    mt::Store how;
    bool readback;
    Fault fault;
    std::string text;  // "ok", or the failure begins with it
    // Tells the two ways apart: a merge begins with the info request, a replace with the begin of
    // the write.
    std::uint8_t first_asked;
    std::vector<std::string> triggers_after;  // the keys of the adapter's triggers afterwards
  };
  const Case cases[] = {
      {"a merge keeps the other macro and replaces the one of the same name",
       held,
       mt::Store::merge,
       true,
       {},
       "ok",
       code(S::MACRO_INFO),
       {"key.d", "key.x"}},
      {"a replace writes without reading",
       held,
       mt::Store::replace,
       false,
       {},
       "ok",
       code(S::WRITE_MACRO_BEGIN),
       {"key.x"}},
      {"a read that fails writes nothing",
       held,
       mt::Store::merge,
       false,
       [](const c::Request& q, c::Reply& r) {
         if (q.code == code(S::MACRO_INFO)) r.status = 5;
       },
       "Ondrel macro info failed (status=0x05)",
       code(S::MACRO_INFO),
       {"key.d", "key.j"}},
      {"a merge past 24 triggers writes nothing",
       full,
       mt::Store::merge,
       false,
       {},
       "merge: ",
       code(S::MACRO_INFO),
       std::vector<std::string>(24, "key.b")},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    StoreExchange store(64, cs.fault);
    store.store.set_config(cs.held);
    c::RecordingExchange sent(store);
    asio::io_context io;
    // Shares its name with the held macro on key.j but has another key, so {"key.d", "key.j"}
    // becomes {"key.d", "key.x"} after a merge and {"key.x"} after a replace.
    const auto jump_again = macro_named("jump", "key.x");
    auto stored =
        zv::core::run_to_end(io, mt::store_macros(sent, jump_again, cs.how, cs.readback, 1s, mt::WritePieces::fixed));
    std::string got = "ok";
    // The error holds either a device failure or a merge refusal. The "merge: " in front is the
    // test's own mark for the second, so a row cannot pass with a failure from the wrong stage.
    if (!stored) got = stored.error().device ? failed(*stored.error().device, sent) : "merge: " + stored.error().merge;
    EXPECT_TRUE(got.starts_with(cs.text)) << got;
    // Fatal, because front() of an empty vector is undefined.
    ASSERT_FALSE(store.asked.empty());
    EXPECT_EQ(store.asked.front().code, cs.first_asked);
    std::vector<std::string> keys;
    const auto after = store.store.config();
    // Keyboard usages number the letters from 4 for a, so id 7 gives 'a' + 3 = 'd' and id 27 gives
    // 'x'. This holds just for the letter keys that these macros use.
    for (const auto& t : after.triggers)
      keys.push_back(fmt::format("key.{}", static_cast<char>('a' + t.trigger_id - 4)));
    EXPECT_EQ(keys, cs.triggers_after);
    if (stored) {
      // Success comes in two layers: the store succeeded, and inside it a configuration that is
      // present only if a readback was asked for.
      EXPECT_EQ(stored->has_value(), cs.readback);
      if (*stored) {
        EXPECT_EQ(**stored, after) << "the readback is what the adapter holds";
      }
    }
    if (cs.how == mt::Store::merge && stored) {
      // A merged write counts one generation on from what was read, not from the new macro's own
      // value.
      EXPECT_EQ(after.generation, cs.held.generation + 1);
      EXPECT_EQ(after.capability_bits, cs.held.capability_bits) << "the adapter's capability bits are kept";
    }
  }
}

}  // namespace macro_transfer_test
