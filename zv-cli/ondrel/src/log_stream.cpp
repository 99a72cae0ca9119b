// `ondrel log-stream`: the firmware's log from the adapter's CDC-ACM port.
#include <atomic>
#include <chrono>
#include <csignal>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::cli::commands::ondrel {

namespace out = zv::cli::app::output;

namespace {

using Outcome = std::expected<std::uint64_t, std::string>;

struct Reader {
  core::Notify done;
  std::optional<Outcome> outcome;
};

asio::awaitable<void> read_in_background(std::shared_ptr<Reader> r, std::string port, std::vector<std::string> patterns,
                                         std::shared_ptr<std::atomic<bool>> stop) {
  auto job = [port, patterns, stop] { return stream_cdc_acm_log(port, patterns, stop); };
  auto got = co_await core::run_blocking(std::move(job));
  r->outcome = got ? std::move(*got) : Outcome(std::unexpected(std::string("thread panicked")));
  r->done.notify_one();
}

}  // namespace

asio::awaitable<int> run_log_stream(const LogStream& a, app::Context& ctx) {
  const auto& sink = ctx.out();
  auto port = find_cdc_acm_port(a.id);
  if (!port) {
    out::print_error(port.error());
    co_return 1;
  }
  // The device's own text: shown with its control characters escaped.
  const auto serial =
      port->usb && port->usb->serial_number ? zv::core::escape_controls(*port->usb->serial_number) : std::string();
  if (a.probe) {
    sink.print_cyan("Ondrel CDC-ACM tty: " + port->port_name);
    sink.print_dim("  serial: " + serial);
    co_return 0;
  }
  auto ex = co_await asio::this_coro::executor;
  // Ctrl+C is caught from before the line that invites it: the reader may print the first log
  // text before this task waits again.
  std::vector<int> ctrl_c_only{SIGINT};
  auto interrupt = core::SignalListener::open(ex, std::move(ctrl_c_only));
  if (!interrupt) {
    out::print_error("failed to listen for Ctrl+C: " + interrupt.error().message());
    co_return 1;
  }
  sink.print_cyan(fmt::format("Streaming logs from {} (serial {}){}", port->port_name, serial,
                              a.timeout ? fmt::format(", timeout {}s", a.timeout) : std::string()));
  sink.print_dim("Press Ctrl-C to stop.");
  std::fflush(stdout);  // the header comes before the log text, which the reader writes itself
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto reader = std::make_shared<Reader>();
  asio::co_spawn(ex, read_in_background(reader, port->port_name, lowercase_patterns(a.grep), stop), asio::detached);
  using namespace asio::experimental::awaitable_operators;
  // A reader that ends by itself has failed (the port hung up, the device was unplugged): that
  // ends the stream at once, with a time limit too, rather than when the limit passes.
  if (a.timeout == 0) {
    (void)co_await (reader->done.wait() || interrupt->wait());
  } else {
    (void)co_await (reader->done.wait() || core::sleep_for(std::chrono::seconds(a.timeout)) || interrupt->wait());
  }
  stop->store(true);
  while (!reader->outcome) (void)co_await reader->done.wait();
  if (!*reader->outcome) {
    out::print_error("Log stream failed: " + reader->outcome->error());
    co_return 4;
  }
  sink.print_cyan(fmt::format("Stream ended ({} bytes read).", **reader->outcome));
  co_return 0;
}

}  // namespace zv::cli::commands::ondrel
