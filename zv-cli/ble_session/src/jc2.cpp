// The session's `jc2` level: one row per word, and the link words and queries, which the
// adapter vocabulary's readers read (zv/adapter_words/jc2_link.hpp). Adapter refusals and
// a refused activation side are failures of the line; usage slips and unknown words are
// warnings.
#include <type_traits>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/adapter_words/jc2_link.hpp>
#include <zv/protocol/jc2.hpp>

#include "jc2_commands.hpp"
#include "local_commands.hpp"
#include "session_words.hpp"
#include <zv/core/rows.hpp>

namespace zv::cli::commands::ble::session {

namespace {

namespace adapter = zv::device_ondrel::client;
namespace pj = zv::protocol::jc2;
namespace w = zv::adapter_words;
using std::chrono::milliseconds;
using Sub = pj::Jc2SubCommand;
using w::Dialect;

// One request over the session's peripheral, after a silent wait for the INFO_TX subscription
// when `wait_subscription`; its exchange failure as the line's failure.
asio::awaitable<LineResult<Jc2Reply>> exchange_jc2(LocalSession& s, const adapter::Request& request,
                                                   milliseconds timeout, bool wait_subscription) {
  zv::device_ondrel::ble_host::PeripheralExchange exchange(
      s.peripheral, {.subscribe_bound = wait_subscription ? std::optional(s.bounds.subscribe) : std::nullopt});
  auto reply = co_await adapter::jc2(exchange, request.code, request.params, timeout);
  if (!reply) co_return fail(request_failure(reply.error(), request));
  co_return std::move(*reply);
}

// The session gives what activates or deactivates the links 5 s, the rest 3 s.
milliseconds nominal_bound(std::uint8_t code) {
  const bool slow = code == std::to_underlying(Sub::ACTIVATE) || code == std::to_underlying(Sub::DEACTIVATE);
  return milliseconds(slow ? 5000 : 3000);
}

std::string_view on_off(bool on) { return on ? "on" : "off"; }

// The acknowledgement of a request the adapter did; its refusal fails the line with
// "{refused}, status=0x..".
asio::awaitable<LineResult<Jc2Reply>> ask_done(LocalSession& s, const adapter::Request& request, bool waits,
                                               std::string_view refused) {
  auto reply = co_await exchange_jc2(s, request, jc2_timeout(s, nominal_bound(request.code)), waits);
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->status != 0) co_return fail(fmt::format("{}, status=0x{:02x}", refused, reply->status));
  co_return std::move(*reply);
}

// How the session shows a word its reader refused: a usage slip warns, its own text first for
// `imu` and `rumble`; a refused activation side fails the line.
using Refusal = Done (*)(const std::string& text);
Done slip(const std::string& text) { return warned(text); }
Done failure(const std::string& text) { return fail(text); }
Done imu_slip(const std::string& text) {
  return warned_with_usage(text, "usage: jc2 imu <on|off> [--left|--right|--both]");
}
Done rumble_slip(const std::string& text) {
  return warned_with_usage(text, "usage: jc2 rumble [short|long|stop] [--side left|right|both]");
}

// What the adapter refused, and the line of what it did, for each record.
std::string refused(const w::LinkSwitch& r) {
  return fmt::format("JC2 {} {} failed", w::side_name(r.side), on_off(r.on));
}
void done(const w::LinkSwitch& r, const Jc2Reply&) {
  app::output::info(fmt::format("JC2 {} {}", w::side_name(r.side), on_off(r.on)));
}
std::string refused(const w::Activate&) { return "JC2 activate failed"; }
void done(const w::Activate& r, const Jc2Reply& reply) {
  // A link that already holds a controller was active before.
  using S = pj::Jc2State;
  bool active = false;
  for (S held : {S::OneScanning, S::OneIdle, S::BothConnected, S::SingleConn})
    if (!reply.payload.empty() && reply.payload[0] == std::to_underlying(held)) active = true;
  if (active)
    app::output::info(fmt::format("JC2 already active ({})", pj::state_display_name(reply.payload[0])));
  else
    app::output::info(fmt::format("JC2 activated ({}) — scanning for JoyCon2 devices", r.side_text));
}
struct BareTexts {
  std::string_view ok, refused;
};
constexpr BareTexts bare_texts(Sub sub) {
  switch (sub) {
    case Sub::DEACTIVATE:
      return {"JC2 deactivated", "JC2 deactivate failed"};
    case Sub::STOP_SCAN:
      return {"JC2 scan stopped", "stop-scan failed"};
    default:
      return {"JC2 scan resumed", "resume-scan failed"};
  }
}
template <Sub S>
std::string refused(const w::Bare<S>&) {
  return std::string(bare_texts(S).refused);
}
template <Sub S>
void done(const w::Bare<S>&, const Jc2Reply&) {
  app::output::info(bare_texts(S).ok);
}
std::string refused(const w::Disconnect&) { return "disconnect failed"; }
void done(const w::Disconnect& r, const Jc2Reply&) {
  app::output::info(fmt::format("JC2 {} disconnected", r.side_text));
}
std::string refused(const w::Passthrough&) { return "passthrough failed"; }
void done(const w::Passthrough& r, const Jc2Reply&) {
  app::output::info(r.on ? "JC2 passthrough enabled" : "JC2 passthrough disabled");
}
std::string refused(const w::ImuOutput&) { return "IMU command failed"; }
void done(const w::ImuOutput& r, const Jc2Reply&) {
  app::output::info(fmt::format("JC2 IMU {} ({})", r.on ? "enabled" : "disabled", w::side_name(r.side)));
  if (!r.on) app::output::warn("JoyCon2 may ignore IMU-off; verify in `jc2 monitor`.");
}
std::string refused(const w::Rumble&) { return "rumble command failed"; }
void done(const w::Rumble& r, const Jc2Reply&) {
  app::output::info(fmt::format("JC2 rumble {} ({})", w::rumble_effect_name(r.effect), w::side_name(r.side)));
}

// A link word: its reader (the link switches read their command word too), the request, and
// its line. The link switches go out without waiting for the subscription (`Waits`).
template <auto Read, Refusal Refuse = slip, bool Waits = true>
asio::awaitable<Done> run_link(std::string_view word, WordCursor& words, LocalSession& s) {
  auto record = [&] {
    if constexpr (std::is_invocable_v<decltype(Read), std::string_view, w::Words, Dialect>)
      return Read(word, words.rest(), Dialect::session);
    else
      return Read(words.rest(), Dialect::session);
  }();
  if (!record) co_return Refuse(record.error());
  const auto request = record->request();
  const auto refusal = refused(*record);
  auto reply = co_await ask_done(s, request, Waits, refusal);
  if (!reply) co_return std::unexpected(reply.error());
  done(*record, *reply);
  co_return Done{};
}

// A query prints its record as one information line (`Print`); a payload that does not decode
// is shown raw in a warning, and the line goes on.
template <class Answer, std::string (*Print)(const Answer&)>
asio::awaitable<Done> run_query(std::string_view word, WordCursor& words, LocalSession& s) {
  const auto request = w::read_query<Answer>(words.rest(), Dialect::session)->request();
  const auto refusal = fmt::format("JC2 {} query failed", word);
  auto reply = co_await ask_done(s, request, true, refusal);
  if (!reply) co_return std::unexpected(reply.error());
  auto record = Answer::parse(reply->payload);
  if (record)
    app::output::info(Print(*record));
  else
    app::output::warn(
        fmt::format("JC2 {} decode failed: {}; raw={}", word, record.error().message(), raw_list(reply->payload)));
  co_return Done{};
}
std::string family_line(const pj::Jc2Families& f) { return format_jc2_family(f.to_bytes()); }

// The words of the other groups, run with what they take.
template <asio::awaitable<Done> (*Run)(WordCursor&, LocalSession&)>
asio::awaitable<Done> words_of(std::string_view, WordCursor& words, LocalSession& s) {
  co_return co_await Run(words, s);
}
asio::awaitable<Done> source_switch(std::string_view word, WordCursor& words, LocalSession& s) {
  co_return co_await set_source_switch(word == "enable", words, s);
}

// A row of the level: its word (compared exactly), what runs it, its piece of each session's
// usage line (none for an alias, or a word that line does not name), whether the
// daemon-backed session refuses it (the monitor reads the adapter's frames itself) and which of
// the help's short lists names it.
struct Jc2Row {
  std::string_view word;
  asio::awaitable<Done> (*run)(std::string_view word, WordCursor& words, LocalSession& s);
  std::string_view usage;
  std::string_view daemon_usage;
  bool local_only = false;
  Jc2ShortList short_list = Jc2ShortList::none;
};

// A query's row: its word joins the help's short list of the control words, so a new query is
// this one row. The usage lines are fixed texts: only the queries they name give their piece.
template <class Answer, std::string (*Print)(const Answer&)>
constexpr Jc2Row query_row(std::string_view word, std::string_view usage = {}) {
  return {word, run_query<Answer, Print>, usage, usage, false, Jc2ShortList::control};
}

// In the order the usage lines and the help's short lists name them.
constexpr Jc2Row jc2_rows[] = {
    {"left", run_link<w::read_link_switch, slip, false>, "left|right|both on|off", ""},
    {"right", run_link<w::read_link_switch, slip, false>, "", ""},
    {"both", run_link<w::read_link_switch, slip, false>, "", ""},
    {"activate", run_link<w::read_activate, failure>, "activate [side]", "activate", false, Jc2ShortList::control},
    {"deactivate", run_link<w::read_bare<Sub::DEACTIVATE>>, "deactivate", "deactivate", false, Jc2ShortList::control},
    query_row<pj::Jc2Status, printers::jc2_state_summary>("status", "status"),
    query_row<pj::Jc2Status, format_jc2_status>("detail", "detail"),
    query_row<pj::Jc2Families, family_line>("family", "family"),
    {"monitor", words_of<run_monitor>, "monitor [--print|--json]", "monitor", true},
    {"show", words_of<run_monitor>, "", "", true},
    {"stop-scan", run_link<w::read_bare<Sub::STOP_SCAN>>, "stop-scan", "stop-scan", false, Jc2ShortList::scan},
    {"resume-scan", run_link<w::read_bare<Sub::RESUME_SCAN>>, "resume-scan", "resume-scan", false, Jc2ShortList::scan},
    {"disconnect", run_link<w::read_disconnect>, "disconnect <side>", "disconnect <side>"},
    {"mapping", words_of<run_mapping_command>,
     "mapping [print|get|set|bind|vector|import|export|diff|validate|reset|preset]", "mapping"},
    {"button", words_of<run_button>, "button <source> <target>", "button"},
    {"enable", source_switch, "enable", "enable"},
    {"disable", source_switch, "disable", "disable"},
    {"imu-priority", words_of<run_imu_priority>, "imu-priority", "imu-priority"},
    {"imu-channel", words_of<run_imu_channel>, "imu-channel <get|set>", ""},
    {"imu-aim", words_of<run_imu_aim>, "imu-aim <get|set|off>", ""},
    {"imuaim", words_of<run_imu_aim>, "", ""},
    {"gyro-aim", words_of<run_imu_aim>, "", ""},
    {"imu-mouse", words_of<run_imu_mouse>, "imu-mouse <get|set|off>", ""},
    {"imumouse", words_of<run_imu_mouse>, "", ""},
    {"gyro-mouse", words_of<run_imu_mouse>, "", ""},
    {"passthrough", run_link<w::read_passthrough>, "passthrough <on|off>", "passthrough <on|off>"},
    {"imu", run_link<w::read_imu_output, imu_slip>, "imu <on|off> [--left|--right|--both]",
     "imu <on|off> [--left|--right|--both]"},
    {"rumble", run_link<w::read_rumble, rumble_slip>, "rumble [short|long|stop] [--side left|right|both]",
     "rumble [short|long|stop] [--side left|right|both]"},
    {"read-mapping", run_legacy_mapping, "read-mapping", "read-mapping"},
    {"write-mapping", run_legacy_mapping, "write-mapping <path>", "write-mapping <path>"},
    {"set-mapping", run_legacy_mapping, "set-mapping --field k=v", "set-mapping --field k=v"},
};

const Jc2Row* jc2_row(std::string_view word) { return core::find_row(jc2_rows, word); }

std::string usage_line(std::string_view Jc2Row::*piece) {
  std::string line = "usage: jc2 <";
  bool first = true;
  for (const auto& r : jc2_rows) {
    if ((r.*piece).empty()) continue;
    if (!first) line += '|';
    line += r.*piece;
    first = false;
  }
  return line + ">";
}

}  // namespace

asio::awaitable<LineResult<Jc2Reply>> jc2_call(LocalSession& s, pj::Jc2SubCommand sub, core::Bytes params,
                                               milliseconds timeout, bool wait_subscription) {
  const adapter::Request request{
      .channel = adapter::Channel::jc2, .code = std::to_underlying(sub), .params = std::move(params)};
  co_return co_await exchange_jc2(s, request, timeout, wait_subscription);
}

milliseconds jc2_timeout(const LocalSession& s, milliseconds nominal) {
  return std::min(nominal, s.bounds.transfer == milliseconds(3000) ? nominal : s.bounds.transfer);
}

std::string_view jc2_usage(SessionKind kind) {
  static const std::string local = usage_line(&Jc2Row::usage);
  static const std::string daemon = usage_line(&Jc2Row::daemon_usage);
  return kind == SessionKind::daemon ? daemon : local;
}

std::string jc2_short_list(std::string_view separator, std::optional<Jc2ShortList> list) {
  std::string line;
  for (const auto& r : jc2_rows) {
    if (r.short_list == Jc2ShortList::none || (list && r.short_list != *list)) continue;
    if (!line.empty()) line += separator;
    line += r.word;
  }
  return line;
}

bool jc2_local_only(std::string_view word) {
  const auto* row = jc2_row(word);
  return row && row->local_only;
}

asio::awaitable<Done> run_jc2_word(std::string_view word, WordCursor& words, LocalSession& s) {
  if (word.empty()) co_return warned(jc2_usage(SessionKind::local));
  const auto* row = jc2_row(word);
  if (!row) co_return warned(fmt::format("unknown jc2 subcommand: {}", word));
  co_return co_await row->run(word, words, s);
}

}  // namespace zv::cli::commands::ble::session
