// How the local session words a Joy-Con 2 or macro request that failed in the exchange, from the
// data the adapter client's error carries.
#include <gtest/gtest.h>

#include <string>

#include <zv/cli/ble_session/exchange.hpp>
#include <zv/testkit/text_cases.hpp>

namespace zv::cli::commands::ble::session {
namespace failure_words_test {

using E = zv::device_ondrel::OndrelDeviceError;
namespace c = zv::device_ondrel::client;
using Asked = std::pair<E, c::Request>;
using namespace std::chrono_literals;

// The request's channel and code shape the text, so the same error reads differently on each
// channel: a timeout for code 0x0d ends in "(sub=0x0d)" and names JC2, while 0x20 on the macro
// channel names the macro ACK. A JC2 refusal by the encoder loses its "invalid frame: " prefix,
// and the macro row's "too long" is given a macro subject. Link text passes through unchanged.
TEST(SessionFailureWords, EachRequestsChannelNamesWhatItAwaited) {
  // The two codes differ, and one needs a leading zero, so the expected texts also pin the
  // two-digit hex form.
  const c::Request jc2{.channel = c::Channel::jc2, .code = 0x0d};
  const c::Request macro{.channel = c::Channel::macro, .code = 0x20};
  // Each row's label says what is being worded, and the pair holds the error first and the request
  // second, the order in which request_failure takes them.
  zv::testkit::expect_texts<Asked>(
      [](const Asked& a) { return request_failure(a.first, a.second); },
      {
          {"a JC2 request by its sub-command", {E::timed_out(3s), jc2}, "timeout waiting for JC2 ACK (sub=0x0d)"},
          {"a macro request by its sub-command",
           {E::timed_out(3s), macro},
           "timeout waiting for Ondrel macro ACK (sub=0x20)"},
          {"the answers ended before a JC2 acknowledgement", {E::closed(), jc2}, "info_rx channel closed"},
          {"the answers ended before a macro acknowledgement",
           {E::closed(), macro},
           "INFO_RX channel closed before Ondrel macro ACK"},
          {"a JC2 request the encoder refused",
           {E::unsendable("invalid frame: JC2 params too long"), jc2},
           "JC2 params too long"},
          {"a macro request the encoder refused",
           {E::unsendable("invalid frame: too long"), macro},
           "Ondrel macro params too long"},
          {"the link's own text", {E::link("not connected"), jc2}, "not connected"},
          {"another failure as the error words itself",
           {E::macro_rejected(5), macro},
           "macro request rejected (status=0x05)"},
      });
}

}  // namespace failure_words_test
}  // namespace zv::cli::commands::ble::session
