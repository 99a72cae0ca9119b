// `macro <sub> …` of the local session: the adapter's macros over the session's INFO channel,
// read, listed, set, imported, exported, compared, checked and cleared. The words are read in
// the session's dialect (zv/adapter_words/macro.hpp), the transfers are the adapter
// client's over the session's peripheral, and each sub-command is a row.
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/cli/device_common/macro_cmd.hpp>
#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/adapter_words/macro.hpp>

#include "local_commands.hpp"
#include <zv/core/rows.hpp>

namespace zv::cli::commands::ble::session {

namespace {

namespace adapter = zv::device_ondrel::client;
namespace device = zv::device_ondrel;
namespace mt = zv::device_ondrel::macro_transfer;
namespace mc = zv::cli::commands::device_common;
namespace macro_words = zv::adapter_words;
using Config = mc::Config;
using macro_words::Dialect;
using macro_words::FileMode;
using std::chrono::milliseconds;

// The macro transfers of one line, each request acknowledged within the session's transfer
// bound; the last request names a failure.
struct SessionMacros {
  explicit SessionMacros(const LocalSession& s)
      : carrier(s.peripheral, s.bounds.subscribe), sent(carrier), limit(s.bounds.transfer) {}
  SubscribedExchange carrier;
  adapter::RecordingExchange sent;
  milliseconds limit;
  LineError worded(const device::OndrelDeviceError& e) const {
    return line_error(macro_words::macro_failure_text(e, sent, &request_failure));
  }
};

// `config` written whole as `how` says, then the configuration read back, or the line `done`.
// A read for the merge that fails writes nothing: the new macros alone would replace every
// macro stored on the adapter. The pieces keep to the max_chunk the adapter reports.
asio::awaitable<Done> write_macros(const LocalSession& s, const Config& config, mt::Store how, bool readback,
                                   std::string done) {
  SessionMacros site(s);
  auto stored = co_await mt::store_macros(site.sent, config, how, readback, site.limit, mt::WritePieces::adapter_max);
  if (!stored) {
    if (stored.error().device) co_return std::unexpected(site.worded(*stored.error().device));
    co_return fail(fmt::format("merge Ondrel macro config: {}", stored.error().merge));
  }
  if (*stored)
    mc::print_macro_summary(s.out, **stored);
  else
    app::output::info(done);
  co_return Done{};
}

asio::awaitable<LineResult<Config>> read_adapter_macros(const LocalSession& s) {
  SessionMacros site(s);
  auto config = co_await mt::read_macro_config(site.sent, site.limit);
  if (!config) co_return std::unexpected(site.worded(config.error()));
  co_return std::move(*config);
}

// `get` (the summary and the trigger table) and `list` (the table).
template <void (*Print)(const app::output::Sink&, const Config&)>
asio::awaitable<Done> print_adapter_macros(macro_words::Words, LocalSession& s) {
  auto config = co_await read_adapter_macros(s);
  if (!config) co_return std::unexpected(config.error());
  Print(s.out, *config);
  co_return Done{};
}

asio::awaitable<Done> set_macro(macro_words::Words args, LocalSession& s) {
  auto fields = macro_words::read_macro_set(args, Dialect::session);
  if (!fields) co_return fail(std::move(fields.error()));
  auto incoming = macro_words::build_macro_set(*fields, Dialect::session);
  if (!incoming) co_return fail(std::move(incoming.error()));
  if (fields->dry_run) {
    mc::print_macro_config(app::output::Sink(true), *incoming);
    co_return Done{};
  }
  co_return co_await write_macros(s, *incoming, mt::Store::merge, fields->readback,
                                  fmt::format("Ondrel macro '{}' written.", fields->name));
}

// The file a file word names and the configuration it holds, as stored.
struct NamedFile {
  macro_words::MacroFile file;
  Config config;
};
LineResult<NamedFile> load_named_file(macro_words::Words args, FileMode mode) {
  auto file = macro_words::read_macro_file(args, mode, Dialect::session);
  if (!file) return fail(std::move(file.error()));
  auto loaded = mc::load_macro_config_file(file->path);
  if (!loaded) return fail(std::move(loaded.error()));
  return NamedFile{std::move(*file), std::move(*loaded)};
}

// The file's configuration replaces the adapter's, or with --merge is merged into it.
asio::awaitable<Done> import_macros(macro_words::Words args, LocalSession& s) {
  auto named = load_named_file(args, FileMode::import);
  if (!named) co_return std::unexpected(std::move(named.error()));
  const auto& file = named->file;
  auto config = mc::finalize_and_validate(std::move(named->config));
  if (!config) co_return fail("invalid Ondrel macro for v0.12 firmware: " + config.error());
  if (file.dry_run) {
    mc::print_macro_config(app::output::Sink(true), *config);
    co_return Done{};
  }
  co_return co_await write_macros(s, *config, file.merge ? mt::Store::merge : mt::Store::replace, file.readback,
                                  file.merge ? "Ondrel macro config merged." : "Ondrel macro config imported.");
}

asio::awaitable<Done> export_macros(macro_words::Words args, LocalSession& s) {
  auto file = macro_words::read_macro_file(args, FileMode::plain, Dialect::session);
  if (!file) co_return fail(std::move(file.error()));
  auto config = co_await read_adapter_macros(s);
  if (!config) co_return std::unexpected(config.error());
  auto saved = mc::write_macro_config_json(file->path, *config);
  if (!saved) co_return fail(std::move(saved.error()));
  app::output::info(mc::exported_text(file->path));
  co_return Done{};
}

// The file's configuration is finalized before the comparison, so a stale stored crc32 does not
// make it differ. A difference is a warning; the line still succeeds.
asio::awaitable<Done> diff_macros(macro_words::Words args, LocalSession& s) {
  auto named = load_named_file(args, FileMode::plain);
  if (!named) co_return std::unexpected(std::move(named.error()));
  Config& from_file = named->config;
  from_file.finalize();
  auto device = co_await read_adapter_macros(s);
  if (!device) co_return std::unexpected(device.error());
  if (device->to_bytes() == from_file.to_bytes())
    app::output::info("Ondrel macro config matches file.");
  else
    app::output::warn(
        fmt::format("Ondrel macro config differs: device crc=0x{:08x}/{} triggers, file crc=0x{:08x}/{} triggers.",
                    device->crc32, device->trigger_count, from_file.crc32, from_file.trigger_count));
  co_return Done{};
}

// Offline: the adapter is not asked.
asio::awaitable<Done> validate_macros(macro_words::Words args, LocalSession&) {
  auto named = load_named_file(args, FileMode::device_rules);
  if (!named) co_return std::unexpected(std::move(named.error()));
  auto valid = mc::finalize_and_validate(std::move(named->config));
  if (!valid) co_return fail("invalid Ondrel macro JSON: " + valid.error());
  app::output::info("Ondrel macro JSON is valid.");
  co_return Done{};
}

// Other words are passed over.
asio::awaitable<Done> reset_macros(macro_words::Words args, LocalSession& s) {
  const auto reset = macro_words::read_macro_reset(args);
  SessionMacros site(s);
  auto done = co_await mt::reset_macro_config(site.sent, site.limit);
  if (!done) co_return std::unexpected(site.worded(done.error()));
  if (!reset.readback) {
    app::output::info("Ondrel macro config reset.");
    co_return Done{};
  }
  auto config = co_await read_adapter_macros(s);
  if (!config) co_return std::unexpected(config.error());
  mc::print_macro_summary(s.out, *config);
  co_return Done{};
}

// The sub-command word (none: get) and its handler, which takes the words after it.
struct MacroWordRow {
  std::string_view word;
  asio::awaitable<Done> (*run)(macro_words::Words args, LocalSession& s);
};

constexpr auto show_macros = print_adapter_macros<mc::print_macro_summary>;
constexpr MacroWordRow macro_rows[] = {
    {"", show_macros},
    {"get", show_macros},
    {"print", show_macros},
    {"show", show_macros},
    {"list", print_adapter_macros<mc::print_macro_table>},
    {"set", set_macro},
    {"import", import_macros},
    {"apply", import_macros},
    {"export", export_macros},
    {"diff", diff_macros},
    {"validate", validate_macros},
    {"reset", reset_macros},
};

}  // namespace

// A word without a row is the usage warning, and the line goes on as if it had not been typed.
asio::awaitable<Done> run_macro_command(std::string_view sub, WordCursor& words, LocalSession& s) {
  const auto* row = core::find_row(macro_rows, sub);
  if (!row)
    co_return warned(fmt::format(
        "usage: macro [get|print|list|set|import|export|diff|validate|reset], unknown subcommand: {}", sub));
  const auto args = words.rest();
  co_return co_await row->run(args, s);
}

}  // namespace zv::cli::commands::ble::session
