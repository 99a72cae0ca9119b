#include "zv/protocol/chunked_transfer.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace zv::protocol::chunked_transfer {
namespace chunked_transfer_test {

using Bytes = std::vector<std::uint8_t>;
using Kind = Fault::Kind;

constexpr std::uint8_t read_sub = 14;
constexpr std::uint8_t write_sub = 16;

// The adapter's side of the transfer: a blob served by offset, pieces written at their offset,
// and a fault on request at the n-th request (counted from 0).
struct ChunkServer {
  Bytes blob;
  Bytes written;
  int requests = 0;
  struct Fault {
    int at = -1;
    enum class What { refuse, carrier_error, short_answer, wrong_offset, wrong_length, missing_data } what{};
  } fault;

  Exchange<std::string> exchange() {
    return [this](std::uint8_t sub, Bytes params) -> asio::awaitable<std::expected<Reply, std::string>> {
      const int n = requests++;
      using What = Fault::What;
      if (n == fault.at && fault.what == What::carrier_error) co_return std::unexpected(std::string("link lost"));
      if (n == fault.at && fault.what == What::refuse) co_return Reply{5, {}};
      const std::size_t offset = params.at(0) | (params.at(1) << 8);
      if (sub == write_sub) {
        if (written.size() < offset + params.size() - 2) written.resize(offset + params.size() - 2);
        std::copy(params.begin() + 2, params.end(), written.begin() + static_cast<std::ptrdiff_t>(offset));
        co_return Reply{0, {}};
      }
      std::size_t length = params.at(2);
      Bytes answer{static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                   static_cast<std::uint8_t>(length)};
      answer.insert(answer.end(), blob.begin() + static_cast<std::ptrdiff_t>(offset),
                    blob.begin() + static_cast<std::ptrdiff_t>(offset + length));
      if (n == fault.at) {
        if (fault.what == What::short_answer) answer.resize(2);
        if (fault.what == What::wrong_offset) answer[0] += 1;
        if (fault.what == What::wrong_length) answer[2] += 1;
        if (fault.what == What::missing_data) answer.pop_back();
      }
      co_return Reply{0, std::move(answer)};
    };
  }
};

template <class T>
T run(asio::awaitable<T> op) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T r) {
    if (e) std::rethrow_exception(e);
    out = std::move(r);
  });
  io.run();
  return std::move(*out);
}

Bytes counting(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{1});
  return b;
}

TEST(ChunkedRead, AsksPieceByPieceAndJoinsThem) {
  struct Case {
    const char* why;
    std::size_t total, chunk;
    int requests;
  };
  const Case cases[] = {
      {"pieces that divide the blob", 96 * 3, 96, 3},
      {"a shorter last piece", 200, 96, 3},
      {"a blob smaller than one piece", 10, 96, 1},
      {"a chunk of 0 is taken as 1", 3, 0, 3},
      {"a chunk above the length byte is taken as 255", 300, 1000, 2},
      {"nothing to read asks nothing", 0, 96, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ChunkServer server{.blob = counting(c.total)};
    const auto exchange = server.exchange();
    auto blob = run(read_blob(exchange, read_sub, c.total, c.chunk));
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, server.blob);
    EXPECT_EQ(server.requests, c.requests);
  }
}

TEST(ChunkedRead, TheFirstFaultEndsIt) {
  using What = ChunkServer::Fault::What;
  struct Case {
    const char* why;
    What what;
    std::optional<Fault> fault;  // none: the carrier's own error
  };
  // The second of three pieces (offset 96, length 96) goes wrong.
  const Case cases[] = {
      {"the carrier's error is passed on untouched", What::carrier_error, std::nullopt},
      {"a refusal names the request and its status", What::refuse,
       Fault{.kind = Kind::refused, .sub = read_sub, .status = 5}},
      {"an answer without its echo", What::short_answer, Fault{.kind = Kind::short_chunk}},
      {"an echo of another offset", What::wrong_offset, Fault{.kind = Kind::bad_chunk, .offset = 97, .length = 96}},
      {"an echo of another length", What::wrong_length, Fault{.kind = Kind::bad_chunk, .offset = 96, .length = 97}},
      {"fewer data bytes than the echo says", What::missing_data,
       Fault{.kind = Kind::bad_chunk, .offset = 96, .length = 96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ChunkServer server{.blob = counting(250), .fault = {.at = 1, .what = c.what}};
    const auto exchange = server.exchange();
    auto blob = run(read_blob(exchange, read_sub, 250, 96));
    ASSERT_FALSE(blob);
    EXPECT_EQ(server.requests, 2) << "nothing is asked after a failure";
    if (c.fault)
      EXPECT_EQ(std::get<Fault>(blob.error()), *c.fault);
    else
      EXPECT_EQ(std::get<std::string>(blob.error()), "link lost");
  }
}

TEST(ChunkedWrite, SendsEachPieceAtItsOffset) {
  const Bytes blob = counting(250);
  for (std::size_t chunk : {std::size_t{96}, std::size_t{48}, std::size_t{250}, std::size_t{0}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ChunkServer server;
    const auto exchange = server.exchange();
    auto done = run(write_blob(exchange, write_sub, blob, chunk));
    ASSERT_TRUE(done);
    EXPECT_EQ(server.written, blob);
    const std::size_t step = std::max<std::size_t>(chunk, 1);
    EXPECT_EQ(server.requests, static_cast<int>((blob.size() + step - 1) / step));
  }
}

TEST(ChunkedWrite, ARefusalEndsIt) {
  ChunkServer server{.fault = {.at = 1, .what = ChunkServer::Fault::What::refuse}};
  const auto exchange = server.exchange();
  const Bytes blob = counting(250);
  auto done = run(write_blob(exchange, write_sub, blob, 96));
  ASSERT_FALSE(done);
  EXPECT_EQ(std::get<Fault>(done.error()), (Fault{.kind = Kind::refused, .sub = write_sub, .status = 5}));
  EXPECT_EQ(server.requests, 2);
}

TEST(ChunkedTransfer, ParametersOnTheWire) {
  EXPECT_EQ(read_params(0x0123, 96), (Bytes{0x23, 0x01, 96}));
  const Bytes blob{1, 2, 3, 4, 5};
  EXPECT_EQ(write_params(blob, 3, 2), (Bytes{3, 0, 4, 5}));
  const Bytes answer{2, 0, 2, 9, 8, 7};
  auto data = chunk_data(answer, 2, 2);
  ASSERT_TRUE(data);
  EXPECT_EQ(Bytes(data->begin(), data->end()), (Bytes{9, 8})) << "data beyond the length asked for is ignored";
}

}  // namespace chunked_transfer_test
}  // namespace zv::protocol::chunked_transfer
