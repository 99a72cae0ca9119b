// `sim jc2`: the Joy-Con 2 simulator's run, with the options checked first.
#include <zv/cli/sim/family.hpp>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <zv/cli/sim/output.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/platform/ble.hpp>
#include <zv/device_joycon/link.hpp>
#include <zv/device_joycon/sim.hpp>

namespace zv::cli::commands::sim {

namespace out = zv::cli::app::output;
namespace jp = zv::ble::jc2_peripheral;
namespace ds = zv::device_joycon::sim;

std::string joycon_name_or_default(const std::optional<std::string>& name, jp::Jc2SimSide side) {
  if (name) return *name;
  return side == jp::Jc2SimSide::Left ? "Joy-Con (L)" : "Joy-Con (R)";
}

asio::awaitable<int> run_jc2(SimJc2Args args, std::shared_ptr<platform::ble::GattServer> server,
                             const out::Sink& sink) {
  auto side = ds::parse_side(args.side);
  if (!side) co_return emit_sim_error_event(sink, side.error());
  auto scenario = ds::parse_scenario(args.scenario);
  if (!scenario) co_return emit_sim_error_event(sink, scenario.error());
  if (args.rate_hz == 0) co_return emit_sim_error_event(sink, "--rate-hz must be at least 1");
  jp::Jc2SimButton button = *side == jp::Jc2SimSide::Right ? jp::Jc2SimButton::A : jp::Jc2SimButton::Up;
  if (args.button) {
    auto parsed = ds::parse_button(*args.button);
    if (!parsed) co_return emit_sim_error_event(sink, parsed.error());
    button = *parsed;
  }
  if (jp::button_side(button) != *side)
    co_return emit_sim_error_event(sink, fmt::format("button {} is not available on the {} Joy-Con 2",
                                                     jp::button_name(button), jp::side_name(*side)));
  jp::Jc2SimConfig config{joycon_name_or_default(args.name, *side), args.adapter, args.rate_hz, *side, *scenario, button};
  if (!sink.json()) {
    sink.print_cyan(fmt::format("Starting Joy-Con 2 simulator: side={} name={} scenario={}", jp::side_name(*side),
                                config.name, jp::scenario_name(*scenario)));
    sink.print_dim("Ondrel discovery requires Linux/BlueZ manufacturer-data advertising.");
    sink.print_dim("Streaming starts after Ondrel writes the JC2 init command sequence.");
  }
  const auto rate = config.rate_hz;
  auto sim = co_await jp::start(std::move(config), std::move(server));
  if (!sim) co_return emit_sim_device_event(sink, sim.error().message());
  zv::device_joycon::link::StreamWaiter waiter(co_await asio::this_coro::executor,
                                               zv::device_joycon::link::deadline_after(args.duration));
  auto& events = (*sim)->events();
  for (;;) {
    std::optional<core::BroadcastResult<Jc2SimEvent>> got;
    auto receive = [&events, &got]() -> asio::awaitable<void> { got.emplace(co_await events.recv()); };
    auto op = receive();
    const auto end = co_await waiter.race(std::move(op));
    if (end != zv::device_joycon::link::StreamWaiter::RaceEnd::Finished || !got) break;
    if (*got) {
      print_sim_notification(sink, **got, rate);
      continue;
    }
    if (got->error().kind != core::BroadcastError::Kind::lagged) break;
    print_sim_notification(sink,
                           Jc2SimEvent{Jc2SimEvent::Warning{
                               fmt::format("sim event stream lagged; skipped {} events", got->error().skipped)}},
                           rate);
  }
  print_sim_notification(sink, Jc2SimEvent{Jc2SimEvent::Stopped{}}, rate);
  co_await (*sim)->stop();
  co_return 0;
}

namespace {

// The stack is chosen only for the simulator that needs it.
asio::awaitable<int> run_jc2_row(SimJc2Args args, zv::cli::app::Context& ctx) {
  return run_jc2(std::move(args), ctx.ble()->gatt_server(), ctx.out());
}
int run_jc1(const zv::cli::app::Context& ctx) { return emit_not_implemented_event(ctx.out(), "jc1"); }
int run_ondrel(const zv::cli::app::Context& ctx) { return emit_not_implemented_event(ctx.out(), "ondrel"); }

}  // namespace

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "jc2",
       .about = "Simulate one Joy-Con 2 BLE peripheral for Ondrel JC2 validation",
       .grammar = jc2_arguments,
       .read = zv::cli::app::check_with<read_jc2>,
       .run = run_with<read_jc2, run_jc2_row>},
      {.word = "jc1", .about = "Reserved for Joy-Con Gen 1 simulation", .run = run_with<run_jc1>},
      {.word = "ondrel", .about = "Reserved for Ondrel device simulation", .run = run_with<run_ondrel>},
  };
  return rows;
}

}  // namespace zv::cli::commands::sim
