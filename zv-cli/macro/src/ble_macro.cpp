#include <zv/cli/macro/ble_macro.hpp>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ble/grammar/daemon_tree.hpp>
#include <zv/cli/ble/grammar/macro_tree.hpp>
#include <zv/cli/device_common/macro_cmd.hpp>
#include <zv/core/async.hpp>
#include <zv/device_ondrel/host_runs.hpp>
#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/platform/ble.hpp>

#include "shared_rows.hpp"

namespace zv::cli::commands::macro {
namespace {

using app::Context;
using app::Subcommand;
using app::Subcommands;
namespace out = zv::cli::app::output;
namespace mc = zv::cli::commands::device_common;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace om = zv::protocol::ondrel_macro;
namespace mt = zv::device_ondrel::macro_transfer;
using mc::Config;
// Why the command failed: the text of its error line, or its own line printed already.
struct CommandFailure {
  enum class Kind : std::uint8_t { Text, Printed };
  Kind kind = Kind::Text;
  std::string text;
  CommandFailure(std::string t) : text(std::move(t)) {}  // every text is one
  static CommandFailure printed() {
    CommandFailure f{std::string()};
    f.kind = Kind::Printed;
    return f;
  }
};
using Result = std::expected<void, CommandFailure>;
using namespace std::chrono_literals;

constexpr auto ack_timeout = 3000ms;

struct Site {
  std::shared_ptr<zv::platform::ble::GattServer> gatt;
  asio::any_io_executor executor;
  ble::MacroCommonArgs link;
  bool quiet = false;
  // `--wait` is the whole command's wait for the adapter, shared by its requests (a read is
  // one request per chunk): it ends here.
  std::chrono::steady_clock::time_point adapter_deadline = std::chrono::steady_clock::time_point::max();
};

std::chrono::seconds wait_bound(std::uint64_t secs) {
  // Beyond this the deadline saturates: the wait has no limit.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(secs, 1'000'000'000'000ULL)));
}

// What is left of the command's wait for the adapter, and the whole seconds it shows as.
struct WaitLeft {
  std::chrono::milliseconds left{0};
  std::uint64_t shown_s = 0;
};
WaitLeft wait_left(const Site& site) {
  const auto now = std::chrono::steady_clock::now();
  if (site.adapter_deadline == std::chrono::steady_clock::time_point::max())
    return {std::chrono::milliseconds::max(), site.link.wait};
  if (site.adapter_deadline <= now) return {};
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(site.adapter_deadline - now);
  const auto shown = static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(left).count());
  return {left, std::min(shown, site.link.wait)};
}

// Every request as one run of the peripheral, in the macro commands' words: the
// acknowledgement whatever its status. A peripheral that does not start or stop is the Host
// error with its text.
bh::HostRuns host_runs(const Site& site) {
  // The wait the advertising line showed, which the warning repeats.
  auto shown = std::make_shared<WaitLeft>();
  bh::RunWords words;
  words.advertising = [&site, shown](const zv::ble::peripheral::PeripheralConfig& config) {
    *shown = wait_left(site);
    if (!site.quiet)
      out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel...",
                            zv::ble::peripheral::advertised_uuid(config).to_string(), shown->shown_s));
  };
  // Once the command's wait is spent (an adapter that does not write first took it all), a
  // request goes out once the adapter has subscribed, so that it can reach it.
  words.adapter_deadline = [shown]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (shown->left <= std::chrono::milliseconds::zero()) return std::nullopt;
    return core::saturating_deadline(shown->left);
  };
  words.linked = [&site, shown](bool live) {
    if (site.quiet) return;
    if (live)
      out::print_dim_str("Ondrel link live.");
    else
      out::warn(fmt::format("Ondrel did not write within {}s — sending anyway.",
                            shown->left > std::chrono::milliseconds::zero() ? shown->shown_s : site.link.wait));
  };
  if (!site.quiet)
    words.sent = [](const adapter::Request& request, std::span<const std::uint8_t> frame,
                    std::chrono::milliseconds limit) {
      out::print_dim_str(fmt::format("Sent 0x0b sub=0x{:02x} [{} bytes], waiting {}ms for 0x91 ACK...", request.code,
                                     frame.size(), limit.count()));
    };
  bh::RunSite where{
      {std::string(ble::default_local_name), site.link.device_id, site.link.session_key}, site.gatt, site.executor};
  return bh::HostRuns(std::move(where), std::move(words));
}

class BleLink final : public mc::MacroLink {
 public:
  explicit BleLink(Site site) : site_(std::move(site)), runs_(host_runs(site_)), sent_(runs_) {}
  BleLink(const BleLink&) = delete;
  BleLink& operator=(const BleLink&) = delete;
  asio::awaitable<std::expected<Config, mc::LinkError>> read() override {
    auto config = co_await mt::read_macro_config(sent_, ack_timeout);
    if (!config) co_return std::unexpected(failed(config.error()));
    co_return std::move(*config);
  }
  asio::awaitable<std::expected<void, mc::LinkError>> write(const Config& config) override {
    auto done = co_await mt::write_macro_config(sent_, config, ack_timeout);
    if (!done) co_return std::unexpected(failed(done.error()));
    co_return std::expected<void, mc::LinkError>{};
  }
  asio::awaitable<std::expected<void, mc::LinkError>> reset() override {
    auto done = co_await mt::reset_macro_config(sent_, ack_timeout);
    if (!done) co_return std::unexpected(failed(done.error()));
    co_return std::expected<void, mc::LinkError>{};
  }
  std::string adapter_key() const override { return "ble:" + site_.link.device_id.value_or("default"); }

 private:
  // The macro commands' words for the request that failed.
  mc::LinkError failed(const zv::device_ondrel::OndrelDeviceError& e) const {
    return mc::LinkError{zv::adapter_words::macro_failure_text(e, sent_, &request_failure_text), {}};
  }
  Site site_;
  // Each request of the transfers as a run of its own; the last one names a failure.
  bh::HostRuns runs_;
  adapter::RecordingExchange sent_;
};

void print_ok_result(nlohmann::json o) {
  o["ok"] = true;
  out::print_json_line(o);
}

nlohmann::json action(std::string_view name) {
  nlohmann::json o = nlohmann::json::object();
  o["action"] = name;
  return o;
}

asio::awaitable<Result> print_read(BleLink& link, const out::Sink& sink) {
  auto config = co_await link.read();
  if (!config) co_return std::unexpected(config.error().text);
  mc::print_macro_config(sink, *config);
  co_return Result{};
}

std::string write_failure_text(const mc::WriteFailure& f) {
  if (f.step == mc::WriteFailure::Step::merge) return "merge Ondrel macro config: " + f.text;
  if (f.step == mc::WriteFailure::Step::read || f.step == mc::WriteFailure::Step::write) return f.link.text;
  return f.text;
}

// Writes, then reads back or prints the success.
asio::awaitable<Result> write_then(BleLink& link, const Config& config, mc::WriteMode mode,
                                   std::optional<std::string> name, bool readback, const out::Sink& sink,
                                   nlohmann::json result, std::string success) {
  auto done = co_await mc::write_flow(link, config, mode, name);
  if (!done) co_return std::unexpected(write_failure_text(done.error()));
  if (readback) co_return co_await print_read(link, sink);
  if (sink.json())
    print_ok_result(std::move(result));
  else
    out::success(success);
  co_return Result{};
}

std::expected<Config, std::string> load_file(const std::string& file) {
  auto loaded = mc::load_macro_config_file(file);
  if (!loaded) return std::unexpected(mc::read_failure_text(file, loaded.error()));
  return std::move(*loaded);
}

asio::awaitable<Result> run_set(BleLink& link, const ble::MacroSetArgs& a, const out::Sink& sink) {
  auto built = mc::apply_macro_set(a);
  if (!built) {
    // The option's own line (an {"error"} object in JSON); the command fails without a second line.
    mc::print_macro_error(built.error(), sink);
    co_return std::unexpected(CommandFailure::printed());
  }
  if (a.dry_run) {
    mc::print_macro_config(out::Sink(true), *built);
    co_return Result{};
  }
  co_return co_await write_then(link, *built, mc::WriteMode::merge, a.name, a.readback, sink, action("macro_set"),
                                fmt::format("Ondrel macro '{}' written via BLE.", a.name));
}

asio::awaitable<Result> run_import(BleLink& link, const ble::MacroImportArgs& a, const out::Sink& sink) {
  auto loaded = load_file(a.file);
  if (!loaded) co_return std::unexpected(loaded.error());
  auto config = mc::finalize_and_validate(std::move(*loaded));
  if (!config) co_return std::unexpected("invalid Ondrel macro for v0.12 firmware: " + config.error());
  if (a.dry_run) {
    mc::print_macro_config(out::Sink(true), *config);
    co_return Result{};
  }
  auto result = action("macro_import");
  result["merge"] = a.merge;
  co_return co_await write_then(
      link, *config, a.merge ? mc::WriteMode::merge : mc::WriteMode::replace, std::nullopt, a.readback, sink,
      std::move(result), a.merge ? "Ondrel macro config merged via BLE." : "Ondrel macro config imported via BLE.");
}

asio::awaitable<Result> run_reset(BleLink& link, const ble::MacroResetArgs& a, const out::Sink& sink) {
  auto done = co_await mc::reset_flow(link);
  if (!done) co_return std::unexpected(done.error().text);
  if (a.readback) co_return co_await print_read(link, sink);
  if (sink.json())
    print_ok_result(action("macro_reset"));
  else
    out::success("Ondrel macro config reset via BLE.");
  co_return Result{};
}

asio::awaitable<Result> run_export(BleLink& link, const ble::MacroFileArgs& a, const out::Sink& sink) {
  auto config = co_await link.read();
  if (!config) co_return std::unexpected(config.error().text);
  auto written = mc::write_macro_config_json(a.file, *config);
  if (!written) co_return std::unexpected(mc::write_failure_text(a.file, written.error()));
  if (sink.json()) {
    auto o = action("macro_export");
    o["file"] = a.file;
    print_ok_result(std::move(o));
  } else {
    out::success(mc::exported_text(a.file));
  }
  co_return Result{};
}

asio::awaitable<Result> run_diff(BleLink& link, const ble::MacroFileArgs& a, const out::Sink& sink) {
  auto loaded = load_file(a.file);
  if (!loaded) co_return std::unexpected(loaded.error());
  Config file = std::move(*loaded);
  file.finalize();
  auto device = co_await link.read();
  if (!device) co_return std::unexpected(device.error().text);
  const bool same = device->to_bytes() == file.to_bytes();
  if (sink.json()) {
    auto o = action("macro_diff");
    o["device_crc32"] = device->crc32;
    o["device_triggers"] = device->triggers.size();
    o["file_crc32"] = file.crc32;
    o["file_triggers"] = file.triggers.size();
    o["same"] = same;
    print_ok_result(std::move(o));
  } else if (same) {
    out::success("Device macro config matches file over BLE.");
  } else {
    out::warn(fmt::format(
        "Device macro config differs over BLE: device crc=0x{:08x}/{} triggers, file crc=0x{:08x}/{} triggers.",
        device->crc32, device->triggers.size(), file.crc32, file.triggers.size()));
  }
  co_return Result{};
}

Result check_macro_file(const ble::MacroValidateArgs& a, const out::Sink& sink) {
  auto loaded = load_file(a.file);
  if (!loaded) return std::unexpected(loaded.error());
  auto valid = mc::finalize_and_validate(std::move(*loaded));
  if (!valid) return std::unexpected("invalid Ondrel macro JSON: " + valid.error());
  if (sink.json())
    print_ok_result(action("macro_validate"));
  else
    out::success("Ondrel macro JSON is valid.");
  return {};
}

ble::MacroCommonArgs link_of(const auto& a) { return ble::MacroCommonArgs{a.device_id, a.session_key, a.wait}; }

// 0, or 1 after the failure's line.
int status_of(const Result& done) {
  if (done) return 0;
  if (done.error().kind == CommandFailure::Kind::Text) out::write_line_stderr("Error: " + done.error().text);
  return 1;
}

// A word that reaches the adapter: the link its options name, over the context's backend.
template <class Args, asio::awaitable<Result> (*Run)(BleLink&, const Args&, const out::Sink&)>
asio::awaitable<int> over_ble(const Args& a, Context& ctx) {
  const auto backend = ctx.ble();
  Site site;
  site.gatt = backend ? backend->gatt_server() : nullptr;
  site.executor = co_await asio::this_coro::executor;
  site.quiet = ctx.json();
  site.link = link_of(a);
  site.adapter_deadline = core::saturating_deadline(wait_bound(site.link.wait));
  BleLink link(std::move(site));
  co_return status_of(co_await Run(link, a, ctx.out()));
}

asio::awaitable<Result> run_get(BleLink& link, const ble::MacroCommonArgs&, const out::Sink& sink) {
  co_return co_await print_read(link, sink);
}

asio::awaitable<Result> run_list(BleLink& link, const ble::MacroCommonArgs&, const out::Sink& sink) {
  auto config = co_await link.read();
  if (!config) co_return std::unexpected(config.error().text);
  if (sink.json())
    out::write_json_stdout(mc::triggers_json(*config));
  else
    mc::print_macro_table(sink, *config);
  co_return Result{};
}

int validate(const ble::MacroValidateArgs& a, Context& ctx) { return status_of(check_macro_file(a, ctx.out())); }

}  // namespace

std::string request_failure_text(const zv::device_ondrel::OndrelDeviceError& error,
                                 const zv::device_ondrel::client::Request& request) {
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(error.timeout);
  return zv::adapter_words::exchange_failure(
      error,
      fmt::format("Timeout waiting for Ondrel macro ACK (sub=0x{:02x}) after {}ms", request.code, waited.count()),
      "INFO_RX channel closed before macro ACK");
}

Subcommands ble_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "get",
       .about = "Read and print current Ondrel macro config over BLE",
       .grammar = ble::macro_get_arguments,
       .read = check_with<ble::read_macro_common>,
       .run = run_with<ble::read_macro_common, over_ble<ble::MacroCommonArgs, run_get>>},
      {.word = "list",
       .about = "List configured Ondrel macro triggers over BLE",
       .grammar = ble::macro_common_arguments,
       .read = check_with<ble::read_macro_common>,
       .run = run_with<ble::read_macro_common, over_ble<ble::MacroCommonArgs, run_list>>},
      {.word = "set",
       .about = "Create a single tap macro and write it over BLE",
       .grammar = ble::macro_set_arguments,
       .read = check_with<ble::read_macro_set>,
       .run = run_with<ble::read_macro_set, over_ble<ble::MacroSetArgs, run_set>>},
      {.word = "reset",
       .about = "Reset Ondrel macro config over BLE",
       .grammar = ble::macro_reset_arguments,
       .read = check_with<ble::read_macro_reset>,
       .run = run_with<ble::read_macro_reset, over_ble<ble::MacroResetArgs, run_reset>>},
      {.word = "export",
       .about = "Export Ondrel macro config over BLE",
       .grammar = ble::macro_file_arguments,
       .read = check_with<ble::read_macro_file>,
       .run = run_with<ble::read_macro_file, over_ble<ble::MacroFileArgs, run_export>>},
      {.word = "import",
       .about = "Import Ondrel macro config over BLE",
       .grammar = ble::macro_import_arguments,
       .read = check_with<ble::read_macro_import>,
       .run = run_with<ble::read_macro_import, over_ble<ble::MacroImportArgs, run_import>>},
      shared_row<validate_row, ble::macro_validate_arguments, ble::read_macro_validate, validate>,
      {.word = "diff",
       .about = "Diff a Ondrel macro JSON file against the connected Ondrel over BLE",
       .grammar = ble::macro_file_arguments,
       .read = check_with<ble::read_macro_file>,
       .run = run_with<ble::read_macro_file, over_ble<ble::MacroFileArgs, run_diff>>},
      shared_row<apply_row, ble::macro_import_arguments, ble::read_macro_import,
                             over_ble<ble::MacroImportArgs, run_import>>,
  };
  return rows;
}

}  // namespace zv::cli::commands::macro
