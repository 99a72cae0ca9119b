// `jc2 imu-aim`, `jc2 imu-mouse` and `jc2 imu-channel`: a change is a query, an edit of the
// record that was read, and a write of the whole record.
#include <charconv>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/device_common/session_args.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/core/text.hpp>
#include <zv/protocol/jc2.hpp>

#include "jc2_commands.hpp"
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace pj = zv::protocol::jc2;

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

enum class Action { get, set, off, usage };

Action action_of(std::optional<std::string_view> w) {
  const std::string_view a = w.value_or("get");
  if (a == "get" || a == "show" || a == "status") return Action::get;
  if (a == "set" || a == "on" || a == "enable") return Action::set;
  if (a == "off" || a == "disable") return Action::off;
  return Action::usage;
}

// The query or set of one record: status, decode. `parens` chooses how the failed status is
// worded.
template <class Record>
asio::awaitable<LineResult<Record>> record_request(LocalSession& s, pj::Jc2SubCommand sub, core::Bytes params,
                                                   bool parens, std::string_view what,
                                                   pj::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>)) {
  auto r = co_await jc2_call(s, sub, std::move(params), jc2_timeout(s, std::chrono::milliseconds(3000)), true);
  if (!r) co_return std::unexpected(r.error());
  const auto failed = pj::sub_command_name(std::to_underlying(sub)).value_or("?");
  if (r->status != 0)
    co_return fail(parens ? fmt::format("JC2 {} failed (status=0x{:02x})", failed, r->status)
                          : fmt::format("JC2 {} failed, status=0x{:02x}", failed, r->status));
  auto rec = decode(r->payload);
  if (!rec) co_return fail(fmt::format("decode IMU {} config: {}", what, rec.error().message()));
  co_return std::move(*rec);
}

// `jc2 imu-aim` and `jc2 imu-mouse`: get, set or off of one settings record.
template <class Record>
struct SettingsGroup {
  std::string_view usage;
  std::string_view what;  // "aim", "mouse"
  pj::Jc2SubCommand query, store;
  pj::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>);
  ArgResult<bool> (*edit)(Record&, Words);  // gives the readback flag
  void (*print)(const Record&);
  std::string (*enabled_line)(const Record&);
};

template <class Record>
asio::awaitable<Done> run_group(const SettingsGroup<Record>& g, WordCursor& words, LocalSession& s) {
  const auto action = action_of(words.next());
  if (action == Action::usage) co_return warned(g.usage);
  auto rec = co_await record_request<Record>(s, g.query, {}, true, g.what, g.decode);
  if (!rec) co_return std::unexpected(rec.error());
  if (action == Action::get) {
    g.print(*rec);
    co_return Done{};
  }
  bool readback = false;
  if (action == Action::off) {
    rec->enabled = 0;
  } else {
    rec->enabled = 1;
    auto parsed = g.edit(*rec, words.rest());
    if (!parsed) co_return fail(std::move(parsed.error()));
    readback = *parsed;
  }
  auto echo = co_await record_request<Record>(s, g.store, bytes_of(rec->to_bytes()), true, g.what, g.decode);
  if (!echo) co_return std::unexpected(echo.error());
  if (action == Action::off || readback)
    g.print(*echo);
  else
    output::info(g.enabled_line(*echo));
  co_return Done{};
}

}  // namespace

asio::awaitable<Done> run_imu_aim(WordCursor& words, LocalSession& s) {
  static constexpr SettingsGroup<pj::ImuAimConfig> aim(aim_usage, "aim", pj::Jc2SubCommand::QUERY_IMU_AIM_CONFIG,
                                                       pj::Jc2SubCommand::SET_IMU_AIM_CONFIG, &pj::parse_imu_aim_config,
                                                       &parse_imu_aim_args, &printers::print_session_imu_aim,
                                                       &printers::imu_aim_enabled_line);
  co_return co_await run_group(aim, words, s);
}

asio::awaitable<Done> run_imu_mouse(WordCursor& words, LocalSession& s) {
  static constexpr SettingsGroup<pj::ImuMouseConfig> mouse(
      mouse_usage, "mouse", pj::Jc2SubCommand::QUERY_IMU_MOUSE_CONFIG, pj::Jc2SubCommand::SET_IMU_MOUSE_CONFIG,
      &pj::parse_imu_mouse_config, &parse_imu_mouse_args, &printers::print_session_imu_mouse,
      &printers::imu_mouse_enabled_line);
  co_return co_await run_group(mouse, words, s);
}

asio::awaitable<Done> run_imu_channel(WordCursor& words, LocalSession& s) {
  const std::string_view a = words.next().value_or("get");
  const auto rest = words.rest();
  bool json = false;
  for (const auto& w : rest)
    if (w == "--json") json = true;
  const bool get = a == "get" || a == "show" || a == "print";
  if (!get && a != "set") co_return warned(channel_usage);
  auto rec = co_await record_request<pj::ImuGestureConfig>(s, pj::Jc2SubCommand::QUERY_IMU_GESTURE_CONFIG, {}, false,
                                                           "gesture", &pj::parse_imu_gesture_config);
  if (!rec) co_return std::unexpected(rec.error());
  if (get) {
    printers::print_session_imu_gesture(json, *rec);
    co_return Done{};
  }
  bool readback = false;
  auto level = [](std::string_view text, std::string_view what) -> LineResult<std::uint8_t> {
    auto v = jc2::parse_u8(text);
    if (!v) return fail(v.error());
    if (*v > 10) return fail(fmt::format("{} sensitivity must be in the range 0..10", what));
    return *v;
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view w = rest[i];
    if (w == "--json") continue;
    if (w == "--readback") {
      readback = true;
      continue;
    }
    for (auto [opt, what, field] :
         {std::tuple{std::string_view("--legacy-punch-sensitivity"), std::string_view("legacy punch"),
                     &rec->legacy_punch_sensitivity},
          std::tuple{std::string_view("--stab-sensitivity"), std::string_view("stab"), &rec->stab_sensitivity}}) {
      std::optional<std::string_view> value;
      if (w == opt) {
        if (i + 1 >= rest.size()) co_return fail(fmt::format("missing value for {}", opt));
        value = rest[++i];
      } else if (w.starts_with(opt) && w.size() > opt.size() && w[opt.size()] == '=') {
        value = w.substr(opt.size() + 1);
      }
      if (!value) continue;
      auto v = level(*value, what);
      if (!v) co_return std::unexpected(v.error());
      *field = *v;
      goto next_word;
    }
    if (w.starts_with("-")) co_return fail(fmt::format("unknown jc2 imu-channel set option: {}", w));
    {
      auto ch = jc2::parse_imu_gesture_channel(w);
      if (!ch) co_return fail(std::move(ch.error()));
      rec->channel = *ch;
    }
  next_word:;
  }
  auto echo = co_await record_request<pj::ImuGestureConfig>(s, pj::Jc2SubCommand::SET_IMU_GESTURE_CONFIG,
                                                            bytes_of(rec->to_bytes()), false, "gesture",
                                                            &pj::parse_imu_gesture_config);
  if (!echo) co_return std::unexpected(echo.error());
  if (json || readback)
    printers::print_session_imu_gesture(json, *echo);
  else
    output::info(printers::imu_channel_set_line(*echo));
  co_return Done{};
}

}  // namespace zv::cli::commands::ble::session
