// The adapter's answers to a chunked table read, from arbitrary bytes: each request of the
// transfer gets the answer the input gives (a carrier failure, a refusal, the piece asked for
// with some of its bytes changed, or any bytes). Whatever the adapter answers, the read asks for
// the pieces in order within the table, and either returns the table made of the data it was
// given or fails with the fault that answer shows. Writes likewise send the table in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/protocol/chunked_transfer.hpp>

#include "support/input.hpp"

namespace ct = zv::protocol::chunked_transfer;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t read_sub = 14;
constexpr std::uint8_t write_sub = 16;

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("chunked transfer fuzz: ") + what);
}

struct Request {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// What the transfer saw and asked: the requests in order and, per request, the data the answer
// carried for the piece (when it was the piece asked for).
struct Adapter {
  zv::fuzz::Input& in;
  std::vector<Bytes> params;
  std::vector<Bytes> answers;  // the payload of each answer that was not a failure
  std::uint8_t last_status = 0;
  bool last_failed = false;

  ct::Exchange<int> exchange() {
    return [this](std::uint8_t sub, Bytes p) -> asio::awaitable<std::expected<ct::Reply, int>> {
      check(sub == read_sub || sub == write_sub, "a request with another sub-command");
      params.push_back(p);
      last_failed = false;
      last_status = 0;
      switch (in.in_range(0, 7)) {
        case 0:
          last_failed = true;
          co_return std::unexpected(7);
        case 1:
          last_status = static_cast<std::uint8_t>(in.in_range(1, 255));
          co_return ct::Reply{.status = last_status};
        case 2:
          answers.push_back(in.sized_bytes(120));
          co_return ct::Reply{.payload = answers.back()};
        default:
          break;
      }
      if (sub == write_sub || p.size() < 3) {
        answers.emplace_back();
        co_return ct::Reply{};
      }
      // The piece asked for, as an adapter answers it; now and then with an echo or a length
      // that is off, or cut short.
      Bytes answer{p[0], p[1], p[2]};
      const std::size_t length = p[2];
      Bytes data = in.bytes(length);
      data.resize(length, 0x5a);
      if (in.in_range(0, 7) == 0) answer[in.in_range(0, 2)] ^= static_cast<std::uint8_t>(in.in_range(1, 255));
      answer.insert(answer.end(), data.begin(), data.end());
      if (in.in_range(0, 7) == 0) answer.resize(in.in_range<std::size_t>(0, answer.size()));
      if (in.in_range(0, 7) == 0) {
        const auto extra = in.sized_bytes(8);
        answer.insert(answer.end(), extra.begin(), extra.end());
      }
      answers.push_back(answer);
      co_return ct::Reply{.payload = std::move(answer)};
    };
  }
};

Request decode_read(const Bytes& p) {
  check(p.size() == 3, "a read request of another size");
  return {static_cast<std::size_t>(p[0] | (p[1] << 8)), p[2]};
}

void read_table(zv::fuzz::Input& in) {
  // The callers read tables of at most a few KiB (they check the adapter's stated length first).
  const auto total = in.in_range<std::size_t>(0, 4096);
  const auto chunk = in.in_range<std::size_t>(0, 300);
  Adapter adapter{in};
  const auto exchange = adapter.exchange();
  asio::io_context io;
  auto blob = zv::core::run_to_end(io, ct::read_blob(exchange, read_sub, total, chunk));

  const std::size_t piece = std::clamp<std::size_t>(chunk, 1, 255);
  std::size_t at = 0;
  for (std::size_t i = 0; i < adapter.params.size(); ++i) {
    const auto r = decode_read(adapter.params[i]);
    check(r.offset == at, "a piece asked out of order");
    check(r.length >= 1 && r.length <= piece && at + r.length <= total, "a piece beyond the table or the chunk");
    at += r.length;
  }
  if (blob) {
    check(blob->size() == total && at == total, "a read that is not the whole table");
    check(adapter.answers.size() == adapter.params.size(), "a read that went on after a failed request");
    for (std::size_t i = 0, offset = 0; i < adapter.params.size(); ++i) {
      const auto& a = adapter.answers[i];
      const std::size_t length = adapter.params[i][2];
      check(a.size() >= 3 + length && std::equal(a.begin() + 3, a.begin() + 3 + static_cast<std::ptrdiff_t>(length),
                                                 blob->begin() + static_cast<std::ptrdiff_t>(offset)),
            "a table not made of the data the adapter gave");
      offset += length;
    }
    return;
  }
  check(!adapter.params.empty(), "a failure before any request");
  std::visit(
      [&](const auto& failure) {
        if constexpr (std::is_same_v<std::decay_t<decltype(failure)>, int>) {
          check(adapter.last_failed && failure == 7, "a carrier failure that the carrier did not give");
        } else if (failure.kind == ct::Fault::Kind::refused) {
          check(failure.sub == read_sub && failure.status == adapter.last_status && failure.status != 0,
                "a refusal the adapter did not give");
        } else {
          check(!adapter.last_failed && adapter.last_status == 0, "a piece fault on a failed request");
        }
      },
      blob.error());
}

void read_piece(zv::fuzz::Input& in) {
  const auto offset = in.in_range<std::size_t>(0, 0xFFFF);
  const auto length = in.in_range<std::size_t>(0, 255);
  const Bytes answer = in.rest();
  auto data = ct::chunk_data(answer, offset, length);
  if (!data) {
    check(answer.size() < 3 ? data.error().kind == ct::Fault::Kind::short_chunk
                            : data.error().kind == ct::Fault::Kind::bad_chunk,
          "a piece refused for another reason");
    return;
  }
  check(answer.size() >= 3 + length && data->size() == length && data->data() == answer.data() + 3,
        "a piece's data not its first bytes after the echo");
}

void write_table(zv::fuzz::Input& in) {
  const Bytes table = in.sized_bytes(600);
  const auto chunk = in.in_range<std::size_t>(0, 120);
  Adapter adapter{in};
  const auto exchange = adapter.exchange();
  asio::io_context io;
  auto done = zv::core::run_to_end(io, ct::write_blob(exchange, write_sub, table, chunk));
  Bytes sent;
  for (const auto& p : adapter.params) {
    check(p.size() >= 3 && p.size() - 2 <= std::max<std::size_t>(chunk, 1), "a piece larger than the chunk");
    check(static_cast<std::size_t>(p[0] | (p[1] << 8)) == sent.size(), "a piece written out of order");
    sent.insert(sent.end(), p.begin() + 2, p.end());
  }
  if (done) check(sent == table, "a write that did not send the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  switch (in.in_range(0, 2)) {
    case 0:
      read_table(in);
      break;
    case 1:
      read_piece(in);
      break;
    default:
      write_table(in);
  }
  return 0;
}
