#pragma once
// The Joy-Con 2 link words: `left|right|both on|off`, `activate [side]`, `deactivate`,
// `stop-scan`, `resume-scan`, `disconnect <side>`, `passthrough [on|off]`, `imu <on|off>
// [side…]`, `rumble [effect] [side…]` and the queries `status`, `detail` and `family`. One reader
// per word, over the words after the command word as typed, whichever front end hears it: the
// local session's `jc2` lines and the daemon's `peripheral.jc2` (which the daemon-backed session
// calls). Where the two front ends' rules or texts differ, the reader takes the front end's
// `Dialect`; a refusal is the front end's own text, and the front end decides what it does.
//
// Each record is the request of its word and what the front ends' printers show of it; it
// builds its request from the sub-command's name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <zv/device_ondrel/client.hpp>
#include <zv/adapter_words/dialect.hpp>
#include <zv/adapter_words/values.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::adapter_words {

// `left|right|both on|off`: the first word, lowercased, is the action; further words are ignored.
// Refusal: "usage: jc2 {side word} <on|off>".
struct LinkSwitch {
  std::uint8_t side = side_both;
  bool on = false;
  // `both on` sends ACTIVATE with the parameter of both, or (the session's form) without one.
  bool both_param = true;
  // ACTIVATE for on; off: DISCONNECT of one side, DEACTIVATE for both.
  device_ondrel::client::Request request() const;
  bool operator==(const LinkSwitch&) const = default;
};
// `side_word` is the command word ("left", "right" or "both").
WordResult<LinkSwitch> read_link_switch(std::string_view side_word, Words words, Dialect d);

// `activate [side]`, `activate --side X`, `activate --side=X`.
struct Activate {
  std::string side_text = "both";  // as typed
  std::uint8_t side = side_both;
  device_ondrel::client::Request request() const;
  bool operator==(const Activate&) const = default;
};
WordResult<Activate> read_activate(Words words, Dialect d);

// `disconnect [--side] <left|right>` (the daemon takes both as well).
struct Disconnect {
  std::string side_text;  // as typed
  std::uint8_t side = side_left;
  device_ondrel::client::Request request() const;
  bool operator==(const Disconnect&) const = default;
};
WordResult<Disconnect> read_disconnect(Words words, Dialect d);

// `passthrough [on|off]`: on without a word; further words are ignored.
struct Passthrough {
  bool on = true;
  device_ondrel::client::Request request() const;
  bool operator==(const Passthrough&) const = default;
};
WordResult<Passthrough> read_passthrough(Words words, Dialect d);

// `imu <on|off> [left|right|both|--left|--right|--both|--side=X…]`: the last side counts.
struct ImuOutput {
  bool on = false;
  std::uint8_t side = side_both;
  device_ondrel::client::Request request() const;
  bool operator==(const ImuOutput&) const = default;
};
WordResult<ImuOutput> read_imu_output(Words words, Dialect d);

// `rumble [short|long|stop|--effect X] [left|right|both|--side X]`, in any order; the last one
// counts.
struct Rumble {
  std::uint8_t effect = 3;  // short
  std::uint8_t side = side_both;
  device_ondrel::client::Request request() const;
  bool operator==(const Rumble&) const = default;
};
WordResult<Rumble> read_rumble(Words words, Dialect d);

// A word that is its sub-command alone (`deactivate`, `stop-scan`, `resume-scan`); further words
// are ignored.
template <protocol::jc2::Jc2SubCommand Sub>
struct Bare {
  device_ondrel::client::Request request() const { return {.channel = device_ondrel::client::Channel::jc2, .code = std::to_underlying(Sub)}; }
  bool operator==(const Bare&) const = default;
};
template <protocol::jc2::Jc2SubCommand Sub>
WordResult<Bare<Sub>> read_bare(Words, Dialect) {
  return Bare<Sub>{};
}

// A query (`status` and `detail`, `family`): the sub-command of the record that answers it
// (`Answer::query`, beside the record in zv-protocol); further words are ignored. A new query
// is its record there and one row per front end.
template <class Answer>
struct Query {
  device_ondrel::client::Request request() const {
    return {.channel = device_ondrel::client::Channel::jc2, .code = std::to_underlying(Answer::query), .record = true};
  }
  bool operator==(const Query&) const = default;
};
template <class Answer>
WordResult<Query<Answer>> read_query(Words, Dialect) {
  return Query<Answer>{};
}

}  // namespace zv::adapter_words
