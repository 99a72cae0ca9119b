// The adapter macros over the session's INFO channel: the macro request exchange, the chunked
// transfers, and the session's `macro` command.
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/cli/device_common/macro_cmd.hpp>
#include <zv/cli/device_common/session_args.hpp>
#include <zv/core/async.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace mt = zv::device_ondrel::macro_transfer;
namespace mc = zv::cli::commands::ondrel::macro_cmd;
namespace om = zv::protocol::ondrel_macro;
using Config = om::OndrelMacroV1Config;

constexpr mt::Texts session_texts{.info_decode = "decode Ondrel macro info: ",
                              .bad_chunk = "bad Ondrel macro chunk ",
                              .blob_decode = "decode Ondrel macro v1: ",
                              .invalid_config = "invalid Ondrel macro for v0.12 firmware: "};

constexpr adapter::FailureTexts macro_request_texts{.unsendable = "Ondrel macro params too long",
                                                .timed_out = "timeout waiting for Ondrel macro ACK (sub=0x{code:02x})",
                                                .closed = "INFO_RX channel closed before Ondrel macro ACK"};

asio::awaitable<ExchangeResult<mt::Reply>> macro_request(LocalSession& s, std::uint8_t sub, core::Bytes params) {
  co_await wait_info_tx_subscribed(s.peripheral, s.bounds.subscribe);
  bh::PeripheralExchange exchange(s.peripheral);
  const adapter::Request request{.channel = adapter::Channel::macro, .code = sub, .params = std::move(params)};
  auto reply = co_await exchange.request(request, s.bounds.transfer);
  if (!reply)
    co_return std::unexpected(adapter::text_of(reply.error(), request, s.bounds.transfer, macro_request_texts));
  co_return std::move(*reply);
}

mt::Exchange session_exchange(LocalSession& s) {
  return [&s](std::uint8_t sub,
              std::vector<std::uint8_t> params) -> asio::awaitable<std::expected<mt::Reply, mt::Failure>> {
    auto r = co_await macro_request(s, sub, std::move(params));
    if (!r) co_return std::unexpected(mt::Failure{std::move(r.error()), std::nullopt});
    co_return std::move(*r);
  };
}

asio::awaitable<ExchangeResult<Config>> read_macro_config(LocalSession& s) {
  const auto exchange = session_exchange(s);
  auto c = co_await mt::read_config(exchange, session_texts);
  if (!c) co_return std::unexpected(std::move(c.error().text));
  co_return std::move(*c);
}

// The blob goes out in pieces no larger than the adapter says it takes, and never above 96.
asio::awaitable<ExchangeResult<void>> write_macro_config(LocalSession& s, const Config& config) {
  const auto exchange = session_exchange(s);
  auto w = co_await mt::write_config(exchange, config, session_texts, true);
  if (!w) co_return std::unexpected(std::move(w.error().text));
  co_return ExchangeResult<void>{};
}

asio::awaitable<Done> print_read(LocalSession& s) {
  auto c = co_await read_macro_config(s);
  if (!c) co_return fail(std::move(c.error()));
  mc::print_macro_summary(s.out, *c);
  co_return Done{};
}

std::optional<std::string> file_argument(Words args, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--file") {
      if (i + 1 >= args.size()) {
        error = "--file requires a path";
        return std::nullopt;
      }
      return args[i + 1];
    }
    if (args[i].starts_with("--file=")) return args[i].substr(7);
  }
  for (const auto& a : args)
    if (!a.starts_with("--")) return a;
  error = "usage: macro <import|export|diff|validate> --file <path>";
  return std::nullopt;
}

}  // namespace

asio::awaitable<Done> run_macro_command(std::string_view sub, WordCursor& words, LocalSession& s) {
  const auto args = words.rest();
  auto has = [&](std::string_view w) { return std::find(args.begin(), args.end(), w) != args.end(); };
  if (sub.empty() || sub == "get" || sub == "print" || sub == "show") co_return co_await print_read(s);
  if (sub == "list") {
    auto c = co_await read_macro_config(s);
    if (!c) co_return fail(std::move(c.error()));
    mc::print_macro_table(s.out, *c);
    co_return Done{};
  }
  if (sub == "set") {
    auto a = parse_macro_set_args(args);
    if (!a) co_return fail(std::move(a.error()));
    auto incoming = mc::apply_macro_set(mc::macro_spec_of(*a));
    if (!incoming) co_return fail(std::move(incoming.error()));
    if (a->dry_run) {
      mc::print_macro_config(output::Sink(true), *incoming);
      co_return Done{};
    }
    // A failed read ends the command: writing the one new macro alone would replace every
    // macro stored on the adapter.
    auto current = co_await read_macro_config(s);
    if (!current) co_return fail(std::move(current.error()));
    auto merged = om::merge_macro_configs(*current, *incoming);
    if (!merged) co_return fail(fmt::format("merge Ondrel macro config: {}", merged.error()));
    auto w = co_await write_macro_config(s, *merged);
    if (!w) co_return fail(std::move(w.error()));
    if (a->readback) co_return co_await print_read(s);
    output::info(fmt::format("Ondrel macro '{}' written.", a->name));
    co_return Done{};
  }
  if (sub == "import" || sub == "apply" || sub == "export" || sub == "diff" || sub == "validate") {
    std::string error;
    auto path = file_argument(args, error);
    if (!path) co_return fail(std::move(error));
    if (sub == "export") {
      auto c = co_await read_macro_config(s);
      if (!c) co_return fail(std::move(c.error()));
      auto saved = mc::write_macro_config_json(*path, *c);
      if (!saved) co_return fail(std::move(saved.error()));
      output::info(mc::exported_text(*path));
      co_return Done{};
    }
    auto loaded = mc::load_macro_config_file(*path);
    if (!loaded) co_return fail(std::move(loaded.error()));
    if (sub == "validate") {
      Config c = *loaded;
      c.finalize();
      if (auto v = c.validate(); !v) co_return fail(fmt::format("invalid Ondrel macro JSON: {}", v.error().message()));
      output::info("Ondrel macro JSON is valid.");
      co_return Done{};
    }
    if (sub == "diff") {
      Config file = *loaded;
      file.finalize();
      auto c = co_await read_macro_config(s);
      if (!c) co_return fail(std::move(c.error()));
      if (c->to_bytes() == file.to_bytes())
        output::info("Ondrel macro config matches file.");
      else
        output::warn(
            fmt::format("Ondrel macro config differs: device crc=0x{:08x}/{} triggers, file crc=0x{:08x}/{} triggers.",
                        c->crc32, c->trigger_count, file.crc32, file.trigger_count));
      co_return Done{};
    }
    // import, apply
    Config file = *loaded;
    file.finalize();
    if (auto v = file.validate(); !v)
      co_return fail(fmt::format("invalid Ondrel macro for v0.12 firmware: {}", v.error().message()));
    if (has("--dry-run")) {
      mc::print_macro_config(output::Sink(true), file);
      co_return Done{};
    }
    const bool merge = has("--merge");
    Config out = file;
    if (merge) {
      auto c = co_await read_macro_config(s);
      if (!c) co_return fail(std::move(c.error()));
      auto merged = om::merge_macro_configs(*c, file);
      if (!merged) co_return fail(fmt::format("merge Ondrel macro config: {}", merged.error()));
      out = std::move(*merged);
    }
    auto w = co_await write_macro_config(s, out);
    if (!w) co_return fail(std::move(w.error()));
    if (has("--readback")) co_return co_await print_read(s);
    output::info(merge ? "Ondrel macro config merged." : "Ondrel macro config imported.");
    co_return Done{};
  }
  if (sub == "reset") {
    const auto exchange = session_exchange(s);
    auto r = co_await mt::reset_config(exchange, session_texts);
    if (!r) co_return fail(std::move(r.error().text));
    if (has("--readback")) co_return co_await print_read(s);
    output::info("Ondrel macro config reset.");
    co_return Done{};
  }
  co_return warned(
      fmt::format("usage: macro [get|print|list|set|import|export|diff|validate|reset], unknown subcommand: {}", sub));
}

}  // namespace zv::cli::commands::ble::session
