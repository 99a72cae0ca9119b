// Firmware commands: the local session's `dfu` (image checks, slot reads and the hand-over of a
// flash to the entry) and the lines of a session with the adapter in DFU Peripheral mode.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/dfu.hpp>
#include <zv/cli/ble_link/ondrel/dfu_status.hpp>
#include <zv/cli/printers/dfu_status.hpp>
#include <zv/core/text.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace od = zv::cli::commands::ble::link;
namespace ob = zv::protocol::ondrel_binding;
using std::chrono::milliseconds;

asio::awaitable<LineResult<std::optional<DfuFlashArgs>>> no_flash() { co_return std::optional<DfuFlashArgs>{}; }

LineResult<std::shared_ptr<LocalDfuTools>> tools(const LocalSession& s) {
  if (!s.dfu) return fail("firmware tools are not available in this session");
  return s.dfu;
}

struct DfuExitOutcome {
  std::string_view name;
  std::uint8_t code;
};
LineResult<DfuExitOutcome> parse_dfu_exit_outcome(std::optional<std::string_view> word) {
  if (!word) return DfuExitOutcome{"aborted", 3};
  const std::string w = core::to_ascii_lowercase(*word);
  if (w == "success" || w == "ok") return DfuExitOutcome{"success", 1};
  if (w == "failed" || w == "fail" || w == "failure") return DfuExitOutcome{"failed", 2};
  if (w == "aborted" || w == "abort" || w == "cancel" || w == "cancelled") return DfuExitOutcome{"aborted", 3};
  return fail(fmt::format("unknown DFU outcome '{}'. Use success, failed, or aborted", *word));
}

asio::awaitable<LineResult<od::DfuStatusDetail>> read_dfu_status(milliseconds bound, DfuPeripheral& p) {
  auto r = co_await p.exchange_control(bound, ob::dfu_status, {});
  if (!r) co_return fail(std::move(r.error().message));
  auto d = od::decode_dfu_status(*r);
  if (!d) co_return fail(std::move(d.error()));
  co_return *d;
}

// A disconnect before the acknowledgement of a reboot command means the reboot is under way.
asio::awaitable<LineResult<void>> send_dfu_reboot_command(milliseconds bound, DfuPeripheral& p, std::uint8_t command,
                                                          core::Bytes payload, std::string_view label) {
  auto r = co_await p.exchange_control(bound, command, std::move(payload));
  if (r) co_return LineResult<void>{};
  if (r.error().kind == link::CmdError::Kind::LinkLost) {
    app::output::warn(
        fmt::format("{}: Ondrel disconnected before ACK was observed; treating it as reboot in progress.", label));
    co_return LineResult<void>{};
  }
  co_return fail(std::move(r.error().message));
}

// A usage slip or an unknown word: the warning, and the session goes on as if it had not been
// typed.
LineResult<bool> slipped(std::string_view text) {
  (void)warned(text);
  return false;
}

core::Bytes session_id(const od::DfuStatusDetail& d) { return core::Bytes(d.session.begin(), d.session.end()); }

asio::awaitable<LineResult<bool>> exit_to_central(milliseconds bound, DfuPeripheral& p,
                                                  std::optional<std::string_view> word) {
  auto outcome = parse_dfu_exit_outcome(word);
  if (!outcome) co_return std::unexpected(outcome.error());
  auto st = co_await read_dfu_status(bound, p);
  if (!st) co_return std::unexpected(st.error());
  auto payload = session_id(*st);
  payload.push_back(outcome->code);
  auto sent = co_await send_dfu_reboot_command(bound, p, ob::dfu_exit, std::move(payload), "DFU exit to Central");
  if (!sent) co_return std::unexpected(sent.error());
  app::output::success(fmt::format("Ondrel accepted DFU outcome '{}' and will reboot to Central mode.", outcome->name));
  co_return true;
}

asio::awaitable<LineResult<bool>> query_image_slots(DfuPeripheral& p) {
  app::output::print_dim_str("Querying MCUboot image slots over SMP...");
  auto map = co_await p.read_image_state();
  if (!map) co_return fail(std::move(map.error()));
  link::print_image_state(*map);
  co_return false;
}

constexpr std::string_view dfu_help =
    "status                         Query persistent DFU mode/status\n"
    "  mcumgr list | images           Query MCUboot image slots over SMP\n"
    "  confirm | confirm-image         Confirm the current MCUboot image, stay in DFU\n"
    "  switch central [outcome]         Exit DFU and reboot to Central; default outcome=aborted\n"
    "                                  outcomes: success, failed, aborted\n"
    "  central [outcome]               Alias for switch central\n"
    "  reboot [dfu|peripheral]          Reboot and remain in DFU Peripheral mode\n"
    "  help                            Show this command list\n"
    "  quit / exit / Ctrl+D            Close the DFU session\n";

}  // namespace

std::string_view dfu_help_text() { return dfu_help; }

asio::awaitable<LineResult<std::optional<DfuFlashArgs>>> run_dfu_command(WordCursor& words, LocalSession& s) {
  const auto sub = words.next();
  if (!sub) {
    app::output::warn("usage: dfu <image-info|state|flash|reset> ...");
    co_return co_await no_flash();
  }
  if (*sub == "image-info") {
    auto file = words.next();
    if (!file) co_return fail("usage: dfu image-info <file>");
    auto t = tools(s);
    if (!t) co_return std::unexpected(t.error());
    auto r = (*t)->image_info(std::string(*file));
    if (!r) co_return fail(std::move(r.error()));
    co_return co_await no_flash();
  }
  if (*sub == "state" || *sub == "reset") {
    std::optional<std::string> target;
    if (auto w = words.next())
      target = std::string(*w);
    else
      target = s.device_id;
    if (!target) co_return fail(fmt::format("usage: dfu {} <target>", *sub));
    auto t = tools(s);
    if (!t) co_return std::unexpected(t.error());
    std::expected<void, std::string> r;
    if (*sub == "state")
      r = co_await (*t)->state(*target);
    else
      r = co_await (*t)->reset(*target);
    if (!r) co_return fail(std::move(r.error()));
    co_return co_await no_flash();
  }
  if (*sub == "flash") {
    auto file = words.next();
    if (!file) co_return fail("usage: dfu flash <file> [target] [--test] [--confirm] [--reset]");
    DfuFlashArgs args{.file = std::string(*file), .target = s.device_id, .wait = 60};
    for (auto w = words.next(); w; w = words.next()) {
      if (*w == "--test")
        args.test = true;
      else if (*w == "--confirm")
        args.confirm = true;
      else if (*w == "--reset")
        args.reset = true;
      else if (!args.target)
        args.target = std::string(*w);
      else
        co_return fail(fmt::format("unknown dfu flash argument: {}", *w));
    }
    if (!args.target) co_return fail("dfu flash needs a target: dfu flash <file> <target> [--test|--confirm|--reset]");
    auto t = tools(s);
    if (!t) co_return std::unexpected(t.error());
    auto info = (*t)->image_info(args.file);
    if (!info) co_return fail(std::move(info.error()));
    auto seen = co_await (*t)->dfu_peripheral_visible(*args.target, std::chrono::seconds(3));
    if (!seen) co_return fail(std::move(seen.error()));
    if (!*seen)
      co_return fail(
          fmt::format("Ondrel {0} is still in Central/runtime mode. Run `zentravoke ble ondrel enter-dfu --device-id "
                      "{0} --file {1} "
                      "--wait 120` first, then `zentravoke ble dfu flash {1} {0} --test --reset --wait 60`.",
                      *args.target, args.file));
    app::output::info(fmt::format(
        "Ondrel {} is already in Peripheral/DFU-visible mode; starting SMP flash after closing this session.",
        *args.target));
    co_return std::optional<DfuFlashArgs>(std::move(args));
  }
  app::output::warn(fmt::format("unknown dfu subcommand: {}", *sub));
  co_return co_await no_flash();
}

asio::awaitable<LineResult<bool>> execute_dfu_line(milliseconds bound, std::string line, DfuPeripheral& p) {
  const auto words = split_words(line);
  if (words.empty()) co_return false;
  const std::string cmd = core::to_ascii_lowercase(words[0]);
  auto word = [&](std::size_t i) -> std::optional<std::string> {
    if (i < words.size()) return core::to_ascii_lowercase(words[i]);
    return std::nullopt;
  };
  auto raw = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i < words.size()) return words[i];
    return std::nullopt;
  };
  if (cmd == "help" || cmd == "?") {
    std::string_view text = dfu_help;
    text.remove_suffix(1);
    app::output::write_line_stdout(text);
    co_return false;
  }
  if (cmd == "quit" || cmd == "exit") co_return true;
  if (cmd == "status") {
    auto st = co_await read_dfu_status(bound, p);
    if (!st) co_return std::unexpected(st.error());
    app::output::info(printers::dfu_status_line(*st));
    co_return false;
  }
  if (cmd == "list" || cmd == "images" || cmd == "image-list") co_return co_await query_image_slots(p);
  if (cmd == "mcumgr") {
    const auto a = word(1), b = word(2);
    if (a == "list" || a == "images" || a == "image-list" || (a == "image" && (b == "list" || b == "state")))
      co_return co_await query_image_slots(p);
    co_return slipped("usage: mcumgr list | mcumgr image list");
  }
  if (cmd == "confirm" || cmd == "confirm-image") {
    auto st = co_await read_dfu_status(bound, p);
    if (!st) co_return std::unexpected(st.error());
    auto r = co_await p.exchange_control(bound, ob::dfu_confirm_image, session_id(*st));
    if (!r) co_return fail(std::move(r.error().message));
    auto after = co_await read_dfu_status(bound, p);
    if (!after) co_return std::unexpected(after.error());
    app::output::info(printers::dfu_status_line(*after));
    co_return false;
  }
  if (cmd == "central" || cmd == "exit-central") co_return co_await exit_to_central(bound, p, raw(1));
  if (cmd == "switch") {
    const auto a = word(1);
    if (a == "central" || a == "runtime") co_return co_await exit_to_central(bound, p, raw(2));
    if (a == "dfu" || a == "peripheral") {
      app::output::info("Ondrel is already in DFU Peripheral mode.");
      co_return false;
    }
    co_return slipped("usage: switch central [success|failed|aborted]");
  }
  if (cmd == "reboot") {
    const auto a = word(1).value_or("dfu");
    if (a != "dfu" && a != "peripheral") co_return slipped("usage: reboot [dfu|peripheral]");
    auto st = co_await read_dfu_status(bound, p);
    if (!st) co_return std::unexpected(st.error());
    auto sent = co_await send_dfu_reboot_command(bound, p, ob::dfu_reboot, session_id(*st), "DFU Peripheral reboot");
    if (!sent) co_return std::unexpected(sent.error());
    app::output::success("Ondrel accepted DFU Peripheral reboot.");
    co_return true;
  }
  co_return slipped("unknown DFU command (try 'help')");
}

}  // namespace zv::cli::commands::ble::session
