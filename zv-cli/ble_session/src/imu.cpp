// `jc2 imu-aim`, `jc2 imu-mouse` and `jc2 imu-channel`: a change is a query, an edit of the
// record that was read, and a write of the whole record. The options are read after the query,
// so a refused option still costs the query and leaves the adapter's record as it was.
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/adapter_words/imu_settings.hpp>
#include <zv/protocol/jc2.hpp>

#include "jc2_commands.hpp"
#include <zv/core/rows.hpp>

namespace zv::cli::commands::ble::session {

namespace {

namespace pj = zv::protocol::jc2;
namespace ops = zv::device_ondrel::operations;
namespace bh = zv::device_ondrel::ble_host;
namespace imu_words = zv::adapter_words;
namespace device = zv::device_ondrel;
namespace adapter = zv::device_ondrel::client;

constexpr std::string_view aim_usage =
    "usage: jc2 imu-aim <get|set|off> [--source right.chat|left.stick.up] [--mode hold|toggle] [--target "
    "both|nspro|xbox360] [--imu-side right|left|first-active] [--sensitivity 1..5] [--sensitivity-x 1..5] "
    "[--sensitivity-y 1..5] [--scale-x N] [--scale-y N] [--deadzone 0..90] [--anti-deadzone 0..32767] [--invert-x "
    "on|off] [--invert-y on|off] [--readback]";
constexpr std::string_view mouse_usage =
    "usage: jc2 imu-mouse <get|set|off> [--source right.chat|left.stick.up] [--mode hold|toggle] [--imu-side "
    "right|left|first-active] [--sensitivity 0..10|inherit] [--invert-x on|off] [--invert-y on|off] [--readback]";
constexpr std::string_view channel_usage =
    "usage: jc2 imu-channel <get|set> [1|2|legacy-punch|directional] [--legacy-punch-sensitivity N] "
    "[--stab-sensitivity N] [--readback] [--json]";

// What the session says and shows of each settings record.
template <class Record>
struct ImuSettings;
template <>
struct ImuSettings<pj::ImuAimConfig> {
  static constexpr std::string_view what = "aim";
  static constexpr bool parens = true;  // "failed (status=0x..)"
  static constexpr auto read = &imu_words::read_imu_aim_set;
  static constexpr auto print = &printers::print_session_imu_aim;
  static constexpr auto enabled_line = &printers::imu_aim_enabled_line;
};
template <>
struct ImuSettings<pj::ImuMouseConfig> {
  static constexpr std::string_view what = "mouse";
  static constexpr bool parens = true;
  static constexpr auto read = &imu_words::read_imu_mouse_set;
  static constexpr auto print = &printers::print_session_imu_mouse;
  static constexpr auto enabled_line = &printers::imu_mouse_enabled_line;
};
template <>
struct ImuSettings<pj::ImuGestureConfig> {
  static constexpr std::string_view what = "gesture";
  static constexpr bool parens = false;  // "failed, status=0x.."
};

// The settings operations over the session's peripheral: each request after the silent wait
// for the INFO_TX subscription; the last request names a failure.
template <class Record>
struct SettingsLink {
  explicit SettingsLink(const LocalSession& s)
      : carrier(s.peripheral, {.subscribe_bound = s.bounds.subscribe}),
        sent(carrier),
        limit(jc2_timeout(s, std::chrono::milliseconds(3000))) {}
  bh::PeripheralExchange carrier;
  adapter::RecordingExchange sent;
  std::chrono::milliseconds limit;

  // A failed query or set in the session's words: the refusal by the sub-command refused, a
  // reply that does not decode by what it holds, the exchange's failure as every JC2 request of
  // the session words it.
  template <class T>
  LineResult<T> worded(device::DeviceResult<T> r) const {
    using S = ImuSettings<Record>;
    if (r) return std::move(*r);
    const auto& e = r.error();
    switch (zv::adapter_words::operation_failure(e)) {
      case zv::adapter_words::OperationFailure::jc2_refused: {
        const auto name = pj::sub_command_name(sent.last_code()).value_or("?");
        const auto status = static_cast<std::uint8_t>(e.jc2_reject);
        return fail(S::parens ? fmt::format("JC2 {} failed (status=0x{:02x})", name, status)
                              : fmt::format("JC2 {} failed, status=0x{:02x}", name, status));
      }
      case zv::adapter_words::OperationFailure::jc2_undecoded:
        return fail(fmt::format("decode IMU {} config: {}", S::what, e.jc2.message()));
      case zv::adapter_words::OperationFailure::transfer:
      case zv::adapter_words::OperationFailure::other:
        break;
    }
    return fail(request_failure(e, sent.last_request()));
  }
};

template <class Record>
asio::awaitable<LineResult<Record>> query_settings(SettingsLink<Record>& link) {
  auto record = co_await ops::imu_settings<Record>(link.sent, link.limit);
  co_return link.worded(std::move(record));
}

// The record sent whole; the one the adapter answers with.
template <class Record>
asio::awaitable<LineResult<Record>> store_settings(SettingsLink<Record>& link, const Record& record) {
  auto echo = co_await ops::set_imu_settings<Record>(link.sent, record, link.limit);
  co_return link.worded(std::move(echo));
}

// --- imu-aim, imu-mouse: get, set, off -----------------------------------------------------------

template <class Record>
asio::awaitable<Done> show_settings(WordCursor&, LocalSession& s) {
  SettingsLink<Record> link(s);
  auto record = co_await query_settings(link);
  if (!record) co_return std::unexpected(record.error());
  ImuSettings<Record>::print(*record);
  co_return Done{};
}

template <class Record>
asio::awaitable<Done> enable_settings(WordCursor& words, LocalSession& s) {
  using S = ImuSettings<Record>;
  SettingsLink<Record> link(s);
  auto record = co_await query_settings(link);
  if (!record) co_return std::unexpected(record.error());
  auto edit = S::read(words.rest());
  if (!edit) co_return fail(std::move(edit.error()));
  imu_words::apply(*record, *edit);
  auto echo = co_await store_settings(link, *record);
  if (!echo) co_return std::unexpected(echo.error());
  if (edit->readback)
    S::print(*echo);
  else
    app::output::info(S::enabled_line(*echo));
  co_return Done{};
}

template <class Record>
asio::awaitable<Done> disable_settings(WordCursor&, LocalSession& s) {
  SettingsLink<Record> link(s);
  auto record = co_await query_settings(link);
  if (!record) co_return std::unexpected(record.error());
  record->enabled = 0;
  auto echo = co_await store_settings(link, *record);
  if (!echo) co_return std::unexpected(echo.error());
  ImuSettings<Record>::print(*echo);
  co_return Done{};
}

// --- imu-channel: get, set -------------------------------------------------------------------------

asio::awaitable<Done> channel_show(WordCursor& words, LocalSession& s) {
  const auto shown = imu_words::read_imu_channel_get(words.rest());
  SettingsLink<pj::ImuGestureConfig> link(s);
  auto record = co_await query_settings(link);
  if (!record) co_return std::unexpected(record.error());
  printers::print_session_imu_gesture(shown.json, *record);
  co_return Done{};
}

asio::awaitable<Done> channel_set(WordCursor& words, LocalSession& s) {
  SettingsLink<pj::ImuGestureConfig> link(s);
  auto record = co_await query_settings(link);
  if (!record) co_return std::unexpected(record.error());
  auto edit = imu_words::read_imu_channel_set(words.rest());
  if (!edit) co_return fail(std::move(edit.error()));
  imu_words::apply(*record, *edit);
  auto echo = co_await store_settings(link, *record);
  if (!echo) co_return std::unexpected(echo.error());
  if (edit->json || edit->readback)
    printers::print_session_imu_gesture(edit->json, *echo);
  else
    app::output::info(printers::imu_channel_set_line(*echo));
  co_return Done{};
}

// The action word after the feature word (none: get); a word without a row is the usage line.
struct ActionRow {
  std::string_view word;
  asio::awaitable<Done> (*run)(WordCursor& words, LocalSession& s);
};

template <class Record>
constexpr ActionRow switch_rows[] = {
    {"get", show_settings<Record>},    {"show", show_settings<Record>},       {"status", show_settings<Record>},
    {"set", enable_settings<Record>},  {"on", enable_settings<Record>},       {"enable", enable_settings<Record>},
    {"off", disable_settings<Record>}, {"disable", disable_settings<Record>},
};

constexpr ActionRow channel_rows[] = {
    {"get", channel_show},
    {"show", channel_show},
    {"print", channel_show},
    {"set", channel_set},
};

template <std::size_t N>
asio::awaitable<Done> run_action(const ActionRow (&rows)[N], std::string_view usage, WordCursor& words,
                                 LocalSession& s) {
  const auto* row = core::find_row(rows, words.next().value_or("get"));
  if (!row) co_return warned(usage);
  co_return co_await row->run(words, s);
}

}  // namespace

asio::awaitable<Done> run_imu_aim(WordCursor& words, LocalSession& s) {
  return run_action(switch_rows<pj::ImuAimConfig>, aim_usage, words, s);
}

asio::awaitable<Done> run_imu_mouse(WordCursor& words, LocalSession& s) {
  return run_action(switch_rows<pj::ImuMouseConfig>, mouse_usage, words, s);
}

asio::awaitable<Done> run_imu_channel(WordCursor& words, LocalSession& s) {
  return run_action(channel_rows, channel_usage, words, s);
}

}  // namespace zv::cli::commands::ble::session
