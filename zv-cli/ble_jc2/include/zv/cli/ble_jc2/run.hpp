#pragma once
// `ble jc2`: its words as rows, each request a run of the host peripheral inside this process
// (never through the BLE daemon).

#include <expected>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/app/rows.hpp>
#include <zv/cli/ble_jc2/exchange.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/jc2/grammar/jc2_tree.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::jc2 {

using CmdOutcome = std::expected<void, std::string>;

// The words below `ble jc2`, one row each, in the order of its help.
zv::cli::app::Subcommands subcommands();
// The words below `ble jc2 mapping`.
zv::cli::app::Subcommands mapping_subcommands();
// The words below `ble jc2 imu-channel`, `imu-aim` and `imu-mouse`.
zv::cli::app::Subcommands imu_channel_subcommands();
zv::cli::app::Subcommands imu_aim_subcommands();
zv::cli::app::Subcommands imu_mouse_subcommands();

// Where a command of the context runs its peripheral, and whether it answers in JSON.
struct Invocation {
  PeripheralSite site;
  bool json = false;
};
Invocation invocation_of(zv::cli::app::Context& ctx);
// The exit status: 0, or 1 after "Error: {message}" on stderr.
int status_of(const CmdOutcome& done);

// A command on the peripheral of the context: the exit status.
using SiteCommand = std::function<asio::awaitable<CmdOutcome>(const PeripheralSite& site, bool json)>;
asio::awaitable<int> run_on_site(zv::cli::app::Context& ctx, SiteCommand command);

namespace run_detail {
template <class F>
struct site_command;
// A word with a record of its own beside the link.
template <class Word>
struct site_command<asio::awaitable<CmdOutcome> (*)(const PeripheralSite&, const Jc2CommonArgs&, const Word&, bool)> {
  template <auto Run>
  static asio::awaitable<int> run(const Jc2CommonArgs& link, const Word& word, zv::cli::app::Context& ctx) {
    return run_on_site(ctx,
                       [&link, &word](const PeripheralSite& site, bool json) { return Run(site, link, word, json); });
  }
};
// A word that sends the bare request.
template <>
struct site_command<asio::awaitable<CmdOutcome> (*)(const PeripheralSite&, const Jc2CommonArgs&, bool)> {
  template <auto Run>
  static asio::awaitable<int> run(const Jc2CommonArgs& link, zv::cli::app::Context& ctx) {
    return run_on_site(ctx, [&link](const PeripheralSite& site, bool json) { return Run(site, link, json); });
  }
};
}  // namespace run_detail

// A row's command over the peripheral of its context, `commands::jc2::rumble_row<Link, on_site<run_x>>`,
// where `asio::awaitable<CmdOutcome> run_x(const PeripheralSite&, const Jc2CommonArgs&, const X&, bool json)`
// (or without the record X, for a word of the link alone). The records live in the row's runner
// until the command is done.
template <auto Run>
inline constexpr auto on_site = &run_detail::site_command<decltype(Run)>::template run<Run>;

// The generic query over the peripheral: `Record::query` asked, the answer shown by this tree's
// printer in `Printers`.
template <class Record, const zv::cli::commands::jc2::Shown& Printers>
asio::awaitable<CmdOutcome> ask_record(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  return ask_query(site, common, Record::query, Printers.ble, json);
}
// What runs the query rows in this tree.
struct Queries {
  template <class Record, const zv::cli::commands::jc2::Shown& Printers>
  static constexpr auto run = on_site<ask_record<Record, Printers>>;
};
// A query both trees print alike, `Text` the record's printer.
template <class Record, std::string (*Text)(const Record&)>
inline constexpr auto run_query = Queries::run<Record, zv::cli::commands::jc2::shown<Record, Text>>;

}  // namespace zv::cli::commands::ble::jc2
