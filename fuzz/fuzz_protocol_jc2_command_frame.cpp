// Joy-Con 2 command frames from arbitrary bytes, as an adapter writes them to the simulated
// Joy-Con 2: each frame is read by parse_command_frame, and a simulator published on a stack of
// this program takes the same writes. A frame that reads writes back to the bytes it came from
// (up to its stated length); the simulator reports each write as the command it reads, accepts
// exactly the five init commands, and is ready once, after it has seen all five.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include <zv/ble/jc2_peripheral.hpp>
#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/platform/ble.hpp>
#include <zv/protocol/jc2_input_report.hpp>

#include "support/input.hpp"

namespace pb = zv::platform::ble;
namespace pj = zv::protocol::jc2;
namespace sim = zv::ble::jc2_peripheral;
using Bytes = std::vector<std::uint8_t>;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("jc2 command frame fuzz: ") + what);
}

// The stack the simulator publishes on: it keeps the handlers so that the fuzz program can
// write as the adapter would.
class Stack final : public pb::GattServer {
 public:
  pb::GattServerHandlers handlers;
  asio::awaitable<pb::BackendResult<void>> publish(pb::LocalService, pb::GattServerHandlers h) override {
    handlers = std::move(h);
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> start_advertising(pb::AdvertisementData) override {
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> stop_advertising() override { co_return pb::BackendResult<void>{}; }
  asio::awaitable<pb::BackendResult<void>> notify(zv::core::Uuid, zv::core::Bytes) override {
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<void> stop() override { co_return; }
};

void check_frame(const Bytes& frame) {
  auto f = pj::parse_command_frame(frame);
  if (!f) {
    check(frame.size() < 8 || frame.size() < 8u + frame[5], "a whole frame refused");
    return;
  }
  check(frame.size() >= 8u + f->payload.size() && f->payload.size() == frame[5], "a frame's payload not its length");
  Bytes again = pj::command_frame(f->cmd, f->subcmd, f->payload);
  auto reread = pj::parse_command_frame(again);
  check(reread && *reread == *f, "a frame that does not read back");
  std::string text;
  sim::debug_write(text, sim::decode_init_command(frame));
  check(!text.empty(), "a command without a diagnostic form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  std::vector<Bytes> frames;
  while (!in.empty() && frames.size() < 32) {
    // Most frames are written as an adapter builds them, the rest as any bytes.
    if (in.flag()) {
      const auto cmd = in.number<std::uint8_t>();
      const auto sub = in.number<std::uint8_t>();
      frames.push_back(pj::command_frame(cmd, sub, in.sized_bytes(24)));
      if (in.in_range(0, 3) == 0) frames.back().resize(in.in_range<std::size_t>(0, frames.back().size() + 4));
    } else {
      frames.push_back(in.sized_bytes(40));
    }
  }
  for (const auto& f : frames) check_frame(f);

  asio::io_context io;
  auto stack = std::make_shared<Stack>();
  auto running = zv::core::run_to_end(io, sim::start(sim::Jc2SimConfig{}, stack));
  check(running.has_value() && stack->handlers.on_write, "the simulator did not start");
  auto& events = (*running)->events();
  std::set<std::size_t> kinds;
  int readies = 0;
  for (const auto& f : frames) {
    stack->handlers.on_write(sim::command_characteristic_uuid(), f);
    io.restart();
    io.poll();
    const auto expected = sim::decode_init_command(f);
    const bool init = !std::holds_alternative<sim::Jc2InitCommand::Unknown>(expected.value);
    if (init) kinds.insert(expected.value.index());
    bool reported = false;
    for (auto e = events.try_recv(); e; e = events.try_recv()) {
      if (auto* c = std::get_if<sim::Jc2SimEvent::InitCommand>(&e->value)) {
        check(!reported && c->command == expected && c->accepted == init, "a write reported as another command");
        check(c->ready == (kinds.size() == 5), "ready before all five init commands, or not after");
        reported = true;
      } else if (std::holds_alternative<sim::Jc2SimEvent::Ready>(e->value)) {
        ++readies;
      }
    }
    check(reported, "a write not reported");
  }
  check(readies == (kinds.size() == 5 ? 1 : 0), "ready not exactly once");
  zv::core::run_to_end(io, (*running)->stop());
  return 0;
}
