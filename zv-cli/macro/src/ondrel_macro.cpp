#include <zv/cli/macro/ondrel_macro.hpp>

#include <chrono>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/device_common/macro_cmd.hpp>
#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/device_ondrel/usb_macro.hpp>
#include <zv/platform/usb.hpp>
#include <zv/usb/ondrel_usb_channel.hpp>
#include <zv/usb/usb_enumerator.hpp>

#include "shared_rows.hpp"

namespace zv::cli::commands::macro {
namespace {
namespace mc = zv::cli::commands::device_common;
using mc::Config;
using mc::LinkError;
using mc::MacroLink;
using mc::MacroNames;
using mc::Trigger;
using mc::WriteFailure;
using mc::WriteMode;
using mc::apply_macro_set;
using mc::device_failure_status;
using mc::exported_text;
using mc::finalize_and_validate;
using mc::find_macro;
using mc::firmware_supports_macros;
using mc::format_trigger;
using mc::load_macro_config_file;
using mc::macro_table_rows;
using mc::print_macro_config;
using mc::print_macro_error;
using mc::print_macro_summary;
using mc::print_macro_table;
using mc::print_red_line;
using mc::read_failure_text;
using mc::report_device_failure;
using mc::reset_flow;
using mc::split_parse_tokens;
using mc::triggers_json;
using mc::validate_macro_file;
using mc::write_failure_text;
using mc::write_flow;
using mc::write_macro_config_json;

using app::Context;
using app::Subcommand;
using app::Subcommands;
namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
using namespace std::chrono_literals;

constexpr auto request_limit = 20s;
constexpr auto firmware_limit = 3s;

LinkError failed(const device_ondrel::OndrelDeviceError& e) { return LinkError{usb_failure_text(e), e}; }

class UsbLink final : public MacroLink {
 public:
  UsbLink(uc::UsbControlClient& client, std::string key) : client_(client), key_(std::move(key)) {}
  asio::awaitable<std::expected<Config, LinkError>> read() override {
    auto config = co_await uc::read_macro_config(client_, request_limit);
    if (!config) co_return std::unexpected(failed(config.error()));
    co_return std::move(*config);
  }
  asio::awaitable<std::expected<void, LinkError>> write(const Config& config) override {
    auto done = co_await uc::write_macro_config(client_, request_limit, config);
    if (!done) co_return std::unexpected(failed(done.error()));
    co_return std::expected<void, LinkError>{};
  }
  asio::awaitable<std::expected<void, LinkError>> reset() override {
    auto done = co_await uc::reset_macro_config(client_, request_limit);
    if (!done) co_return std::unexpected(failed(done.error()));
    co_return std::expected<void, LinkError>{};
  }
  std::string adapter_key() const override { return key_; }

 private:
  uc::UsbControlClient& client_;
  std::string key_;
};

int report(std::string_view action, const LinkError& e, const out::Sink& sink) {
  if (e.device) return report_device_failure(action, e.text, *e.device, sink);
  print_macro_error(e.text, sink);
  return 2;
}

void print_result(const nlohmann::json& object) { out::print_json_value(object); }

nlohmann::json action_ok(std::string_view action) {
  nlohmann::json o = nlohmann::json::object();
  o["action"] = action;
  o["result"] = "ok";
  return o;
}

// The USB host and the context's output, where the notices before a subcommand's own output go.
struct Adapter {
  platform::usb::Backend& usb;
  const out::Sink& out;
};

struct Opened {
  std::shared_ptr<usb::ondrel_usb_channel::OndrelUsbChannel> channel;
  std::shared_ptr<uc::UsbControlClient> client;
  std::string key;
};

// Picks and opens the adapter and checks its firmware; the status after the printed failure.
asio::awaitable<std::expected<Opened, int>> open_macro_client(const Adapter& host,
                                                              const std::optional<std::string>& id) {
  auto entry = co_await usb::usb_enumerator::find_usb_device(host.usb, id);
  if (!entry) {
    print_red_line(entry.error());
    co_return std::unexpected(1);
  }
  auto ch = co_await usb::ondrel_usb_channel::OndrelUsbChannel::open(host.usb, *entry);
  if (!ch) {
    print_red_line("Failed to open USB control channel: " + ch.error().message());
    co_return std::unexpected(4);
  }
  Opened opened{*ch, std::make_shared<uc::UsbControlClient>(*ch),
                "usb:" + entry->serial_number.value_or(entry->bus_id)};
  // A status query that fails lets the command go on: the adapter did not say it is too old.
  auto status = co_await uc::transact(*opened.client, firmware_limit);
  if (status && !firmware_supports_macros(status->firmware_version)) {
    print_red_line(fmt::format("Firmware v{} does not support Ondrel macro (requires >= 0.12.0).",
                               zv::core::escape_controls(status->firmware_version)));
    host.out.print_dim("Update Ondrel firmware with `zentravoke ondrel dfu`.");
    co_await opened.channel->close();
    co_return std::unexpected(1);
  }
  co_return opened;
}

using Body = std::function<asio::awaitable<int>(UsbLink&)>;

// The channel is closed on every path after a successful opening.
asio::awaitable<int> with_adapter(const Adapter& host, const std::optional<std::string>& id, const Body& body) {
  auto opened = co_await open_macro_client(host, id);
  if (!opened) co_return opened.error();
  UsbLink link(*opened->client, opened->key);
  const int status = co_await body(link);
  co_await opened->channel->close();
  co_return status;
}

asio::awaitable<int> readback(UsbLink& link, const out::Sink& sink) {
  auto config = co_await link.read();
  if (!config) co_return report("macro readback", config.error(), sink);
  print_macro_config(sink, *config);
  co_return 0;
}

std::string trigger_json(const Trigger& t) {
  Config one;
  one.triggers.push_back(t);
  return nlohmann::ordered_json::parse(triggers_json(one))[0].dump(2);
}

asio::awaitable<int> run_read(const Adapter& host, const std::optional<std::string>& id, const out::Sink& sink,
                              std::string_view action, const std::function<int(const Config&)>& show) {
  Body body = [&](UsbLink& link) -> asio::awaitable<int> {
    auto config = co_await link.read();
    if (!config) co_return report(action, config.error(), sink);
    co_return show(*config);
  };
  co_return co_await with_adapter(host, id, body);
}

asio::awaitable<int> run_show(const Adapter& host, const ondrel::macros::MacroShowArgs& a, const out::Sink& sink) {
  std::function<int(const Config&)> show = [&](const Config& config) {
    const Trigger* t = find_macro(config, a.name);
    if (!t) {
      print_red_line("Ondrel macro not found: " + a.name);
      return 1;
    }
    if (sink.json()) {
      out::write_json_stdout(trigger_json(*t));
      return 0;
    }
    sink.print_cyan(fmt::format("macro_id={}", t->macro_id));
    sink.print_dim("  trigger: " + format_trigger(*t));
    sink.print_dim(
        fmt::format("  frames : {}..{}", t->first_frame, static_cast<std::uint16_t>(t->first_frame + t->frame_count)));
    return 0;
  };
  co_return co_await run_read(host, a.device_id, sink, "macro show", show);
}

asio::awaitable<int> run_export(const Adapter& host, const ondrel::macros::MacroFileDeviceArgs& a, const out::Sink& sink) {
  std::function<int(const Config&)> save = [&](const Config& config) {
    auto written = write_macro_config_json(a.file, config);
    if (!written) {
      print_red_line(write_failure_text(a.file, written.error()));
      return 3;
    }
    if (sink.json()) {
      nlohmann::json o = nlohmann::json::object();
      o["file"] = a.file;
      o["result"] = "ok";
      print_result(o);
    } else {
      sink.print_green(exported_text(a.file));
    }
    return 0;
  };
  co_return co_await run_read(host, a.device_id, sink, "macro export", save);
}

asio::awaitable<int> run_diff(const Adapter& host, const ondrel::macros::MacroFileDeviceArgs& a, const out::Sink& sink) {
  auto loaded = load_macro_config_file(a.file);
  if (!loaded) {
    print_red_line(read_failure_text(a.file, loaded.error()));
    co_return 2;
  }
  Config file = std::move(*loaded);
  file.finalize();
  std::function<int(const Config&)> compare = [&](const Config& device) {
    const bool same = device.to_bytes() == file.to_bytes();
    if (sink.json()) {
      nlohmann::json o = nlohmann::json::object();
      o["device_crc32"] = device.crc32;
      o["device_triggers"] = device.triggers.size();
      o["file_crc32"] = file.crc32;
      o["file_triggers"] = file.triggers.size();
      o["same"] = same;
      print_result(o);
    } else if (same) {
      sink.print_green("Ondrel macro config matches file.");
    } else {
      sink.print_yellow("Ondrel macro config differs from file.");
      sink.print_dim(fmt::format("  file  : triggers={} frames={} crc32=0x{:08x}", file.triggers.size(),
                                 file.frames.size(), file.crc32));
      sink.print_dim(fmt::format("  device: triggers={} frames={} crc32=0x{:08x}", device.triggers.size(),
                                 device.frames.size(), device.crc32));
    }
    return 0;
  };
  co_return co_await run_read(host, a.device_id, sink, "macro diff", compare);
}

asio::awaitable<int> run_reset(const Adapter& host, const ondrel::macros::MacroResetArgs& a, const out::Sink& sink) {
  Body body = [&](UsbLink& link) -> asio::awaitable<int> {
    auto done = co_await reset_flow(link);
    if (!done) co_return report("macro reset", done.error(), sink);
    if (a.readback) co_return co_await readback(link, sink);
    if (sink.json())
      print_result(action_ok("macro_reset"));
    else
      sink.print_green("Ondrel macro config reset to empty defaults.");
    co_return 0;
  };
  co_return co_await with_adapter(host, a.device_id, body);
}

// The failures of a write flow, as the USB commands print them; `write_action` names the write.
int report_write_failure(const WriteFailure& f, std::string_view write_action, const out::Sink& sink) {
  using Step = WriteFailure::Step;
  if (f.step == Step::read) return report("macro merge read", f.link, sink);
  if (f.step == Step::write) return report(write_action, f.link, sink);
  print_macro_error(f.text, sink);
  return 2;
}

asio::awaitable<int> write_and_finish(const Adapter& host, const std::optional<std::string>& id, const Config& config,
                                      WriteMode mode, std::optional<std::string> name, bool readback_flag,
                                      const out::Sink& sink, std::string_view write_action,
                                      const std::function<void()>& success) {
  Body body = [&](UsbLink& link) -> asio::awaitable<int> {
    auto done = co_await write_flow(link, config, mode, name);
    if (!done) co_return report_write_failure(done.error(), write_action, sink);
    if (readback_flag) co_return co_await readback(link, sink);
    success();
    co_return 0;
  };
  co_return co_await with_adapter(host, id, body);
}

asio::awaitable<int> run_set(const Adapter& host, const ondrel::macros::MacroSetArgs& a, const out::Sink& sink) {
  auto built = apply_macro_set(a);
  if (!built) {
    print_macro_error(built.error(), sink);
    co_return 2;
  }
  if (a.dry_run) {
    print_macro_config(out::Sink(true), *built);
    co_return 0;
  }
  std::function<void()> success = [&] {
    if (sink.json())
      print_result(action_ok("macro_set"));
    else
      sink.print_green(fmt::format("Ondrel macro '{}' written.", a.name));
  };
  co_return co_await write_and_finish(host, a.device_id, *built, WriteMode::merge, a.name, a.readback, sink,
                                      "macro set", success);
}

asio::awaitable<int> import_macro_config(const Adapter& host, const ondrel::macros::MacroImportArgs& a, const out::Sink& sink) {
  auto loaded = load_macro_config_file(a.file);
  if (!loaded) {
    print_red_line(read_failure_text(a.file, loaded.error()));
    co_return 2;
  }
  auto config = finalize_and_validate(std::move(*loaded));
  if (!config) {
    print_macro_error(config.error(), sink);
    co_return 2;
  }
  if (a.dry_run) {
    print_macro_config(out::Sink(true), *config);
    co_return 0;
  }
  const auto mode = a.merge ? WriteMode::merge : WriteMode::replace_check;
  std::function<void()> success = [&] {
    if (sink.json()) {
      auto o = action_ok("macro_import");
      o["merge"] = a.merge;
      print_result(o);
    } else {
      sink.print_green(a.merge ? "Ondrel macro config merged." : "Ondrel macro config imported.");
    }
  };
  co_return co_await write_and_finish(host, a.device_id, *config, mode, std::nullopt, a.readback, sink, "macro import",
                                      success);
}

asio::awaitable<int> run_get(const Adapter& host, const ondrel::macros::MacroDeviceArgs& a, const out::Sink& sink) {
  std::function<int(const Config&)> show = [&sink](const Config& config) {
    print_macro_config(sink, config);
    return 0;
  };
  co_return co_await run_read(host, a.device_id, sink, "macro get", show);
}

asio::awaitable<int> run_list(const Adapter& host, const ondrel::macros::MacroDeviceArgs& a, const out::Sink& sink) {
  std::function<int(const Config&)> show = [&sink](const Config& config) {
    if (sink.json())
      out::write_json_stdout(triggers_json(config));
    else
      print_macro_table(sink, config);
    return 0;
  };
  co_return co_await run_read(host, a.device_id, sink, "macro list", show);
}

// A subcommand's own --json asks for JSON as the line's does.
out::Sink sink_of(bool json, const Context& ctx) { return out::Sink(json || ctx.json()); }

// A word that reaches the adapter: the context's USB host, and its output for the notices before
// the word's own output.
template <class Args, asio::awaitable<int> (*Run)(const Adapter&, const Args&, const out::Sink&)>
asio::awaitable<int> on_adapter(const Args& a, Context& ctx) {
  const auto usb = ctx.usb();
  const Adapter host{*usb, ctx.out()};
  const out::Sink sink = sink_of(a.json, ctx);
  co_return co_await Run(host, a, sink);
}

int run_validate(const ondrel::macros::MacroValidateArgs& a, Context& ctx) {
  return validate_macro_file(a.file, sink_of(a.json, ctx));
}

}  // namespace

std::string usb_failure_text(const device_ondrel::OndrelDeviceError& e) {
  if (e.kind == device_ondrel::OndrelDeviceError::Kind::FirmwareIncompatible)
    return "info parse error: invalid Ondrel macro config: " + e.text;
  return e.message();
}

Subcommands ondrel_subcommands() {
  using app::check_with;
  using app::run_with;
  using namespace zv::cli::commands::ondrel::macros;
  static constexpr Subcommand rows[] = {
      {.word = "get",
       .about = "Read and print the current Ondrel macro config",
       .grammar = macro_get_arguments,
       .read = check_with<read_macro_device>,
       .run = run_with<read_macro_device, on_adapter<MacroDeviceArgs, run_get>>},
      {.word = "list",
       .about = "List configured macro triggers",
       .grammar = macro_device_arguments,
       .read = check_with<read_macro_device>,
       .run = run_with<read_macro_device, on_adapter<MacroDeviceArgs, run_list>>},
      {.word = "show",
       .about = "Print one configured macro by name/id",
       .grammar = macro_show_arguments,
       .read = check_with<read_macro_show>,
       .run = run_with<read_macro_show, on_adapter<MacroShowArgs, run_show>>},
      {.word = "set",
       .about = "Create a single tap macro and write it to the Ondrel",
       .grammar = macro_set_arguments,
       .read = check_with<read_macro_set>,
       .run = run_with<read_macro_set, on_adapter<MacroSetArgs, run_set>>},
      {.word = "reset",
       .about = "Reset Ondrel macro config to empty defaults",
       .grammar = macro_reset_arguments,
       .read = check_with<read_macro_reset>,
       .run = run_with<read_macro_reset, on_adapter<MacroResetArgs, run_reset>>},
      {.word = "export",
       .about = "Export the current Ondrel macro config to JSON",
       .grammar = macro_file_arguments,
       .read = check_with<read_macro_file>,
       .run = run_with<read_macro_file, on_adapter<MacroFileDeviceArgs, run_export>>},
      {.word = "import",
       .about = "Import a Ondrel macro config from JSON and write it",
       .grammar = macro_import_arguments,
       .read = check_with<read_macro_import>,
       .run = run_with<read_macro_import, on_adapter<MacroImportArgs, import_macro_config>>},
      shared_row<validate_row, macro_validate_arguments, read_macro_validate, run_validate>,
      {.word = "diff",
       .about = "Diff a Ondrel macro JSON file against the connected Ondrel",
       .grammar = macro_file_arguments,
       .read = check_with<read_macro_file>,
       .run = run_with<read_macro_file, on_adapter<MacroFileDeviceArgs, run_diff>>},
      shared_row<apply_row, macro_import_arguments, read_macro_import,
                             on_adapter<MacroImportArgs, import_macro_config>>,
  };
  return rows;
}

}  // namespace zv::cli::commands::macro
