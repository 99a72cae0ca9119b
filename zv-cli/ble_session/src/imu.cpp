// `jc2 imu-aim`, `jc2 imu-mouse` and `jc2 imu-channel`: a change is a query, an edit of the
// record that was read, and a write of the whole record.
#include <charconv>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/reports.hpp>
#include <zv/cli/ble_jc2/session_args.hpp>
#include <zv/core/text.hpp>
#include <zv/protocol/jc2.hpp>

#include "jc2_commands.hpp"
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace pj = zv::protocol::jc2;
using std::chrono::milliseconds;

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

// The query or set of one record: status, decode.
template <class Record>
asio::awaitable<LineResult<Record>> record_request(LocalSession& s, pj::Jc2SubCommand sub, core::Bytes params,
                                                   std::string_view failed, bool parens, std::string_view what,
                                                   pj::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>)) {
  auto r = co_await jc2_call(s, sub, std::move(params), jc2_timeout(s, milliseconds(3000)), true);
  if (!r) co_return std::unexpected(r.error());
  if (r->status != 0)
    co_return fail(parens ? fmt::format("JC2 {} failed (status=0x{:02x})", failed, r->status)
                          : fmt::format("JC2 {} failed, status=0x{:02x}", failed, r->status));
  auto rec = decode(r->payload);
  if (!rec) co_return fail(fmt::format("decode IMU {} config: {}", what, rec.error().message()));
  co_return std::move(*rec);
}

std::string mouse_sensitivity_name(std::uint8_t v) { return v == 255 ? "inherit" : std::to_string(v); }

}  // namespace

asio::awaitable<Done> run_imu_aim(WordCursor& words, LocalSession& s) {
  const auto action = action_of(words.next());
  if (action == Action::usage) co_return warned(aim_usage);
  auto rec = co_await record_request<pj::ImuAimConfig>(s, pj::Jc2SubCommand::QUERY_IMU_AIM_CONFIG, {},
                                                       "QUERY_IMU_AIM_CONFIG", true, "aim", &pj::parse_imu_aim_config);
  if (!rec) co_return std::unexpected(rec.error());
  if (action == Action::get) {
    print_imu_aim_settings(*rec);
    co_return Done{};
  }
  bool readback = false;
  if (action == Action::off) {
    rec->enabled = 0;
  } else {
    rec->enabled = 1;
    auto parsed = parse_imu_aim_args(*rec, words.rest());
    if (!parsed) co_return fail(std::move(parsed.error()));
    readback = *parsed;
  }
  auto echo =
      co_await record_request<pj::ImuAimConfig>(s, pj::Jc2SubCommand::SET_IMU_AIM_CONFIG, bytes_of(rec->to_bytes()),
                                                "SET_IMU_AIM_CONFIG", true, "aim", &pj::parse_imu_aim_config);
  if (!echo) co_return std::unexpected(echo.error());
  if (action == Action::off || readback)
    print_imu_aim_settings(*echo);
  else
    output::info(fmt::format("JC2 IMU aim enabled: target={} mode={} imu={}",
                             jc2::imu_aim_target_name(echo->target_device), jc2::imu_mode_name(echo->activation_mode),
                             jc2::imu_side_name(echo->imu_side)));
  co_return Done{};
}

asio::awaitable<Done> run_imu_mouse(WordCursor& words, LocalSession& s) {
  const auto action = action_of(words.next());
  if (action == Action::usage) co_return warned(mouse_usage);
  auto rec =
      co_await record_request<pj::ImuMouseConfig>(s, pj::Jc2SubCommand::QUERY_IMU_MOUSE_CONFIG, {},
                                                  "QUERY_IMU_MOUSE_CONFIG", true, "mouse", &pj::parse_imu_mouse_config);
  if (!rec) co_return std::unexpected(rec.error());
  if (action == Action::get) {
    print_imu_mouse_settings(*rec);
    co_return Done{};
  }
  bool readback = false;
  if (action == Action::off) {
    rec->enabled = 0;
  } else {
    rec->enabled = 1;
    auto parsed = parse_imu_mouse_args(*rec, words.rest());
    if (!parsed) co_return fail(std::move(parsed.error()));
    readback = *parsed;
  }
  auto echo =
      co_await record_request<pj::ImuMouseConfig>(s, pj::Jc2SubCommand::SET_IMU_MOUSE_CONFIG, bytes_of(rec->to_bytes()),
                                                  "SET_IMU_MOUSE_CONFIG", true, "mouse", &pj::parse_imu_mouse_config);
  if (!echo) co_return std::unexpected(echo.error());
  if (action == Action::off || readback)
    print_imu_mouse_settings(*echo);
  else
    output::info(fmt::format("JC2 IMU mouse enabled: mode={} imu={} sensitivity={}",
                             jc2::imu_mode_name(echo->activation_mode), jc2::imu_side_name(echo->imu_side),
                             mouse_sensitivity_name(echo->sensitivity)));
  co_return Done{};
}

asio::awaitable<Done> run_imu_channel(WordCursor& words, LocalSession& s) {
  const std::string_view a = words.next().value_or("get");
  const auto rest = words.rest();
  bool json = false;
  for (const auto& w : rest)
    if (w == "--json") json = true;
  const bool get = a == "get" || a == "show" || a == "print";
  if (!get && a != "set") co_return warned(channel_usage);
  auto rec = co_await record_request<pj::ImuGestureConfig>(s, pj::Jc2SubCommand::QUERY_IMU_GESTURE_CONFIG, {},
                                                           "QUERY_IMU_GESTURE_CONFIG", false, "gesture",
                                                           &pj::parse_imu_gesture_config);
  if (!rec) co_return std::unexpected(rec.error());
  if (get) {
    print_imu_gesture_settings(json, *rec);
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
                                                            bytes_of(rec->to_bytes()), "SET_IMU_GESTURE_CONFIG", false,
                                                            "gesture", &pj::parse_imu_gesture_config);
  if (!echo) co_return std::unexpected(echo.error());
  if (json || readback)
    print_imu_gesture_settings(json, *echo);
  else
    output::info(fmt::format("JC2 IMU channel set to {} ({})", echo->channel, jc2::imu_channel_name(echo->channel)));
  co_return Done{};
}

}  // namespace zv::cli::commands::ble::session
