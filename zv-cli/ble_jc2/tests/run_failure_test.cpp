// How the one-shot `ble jc2` commands word a run that failed before the adapter answered, from
// the data the adapter client's error carries.
#include <gtest/gtest.h>

#include <string>

#include <zv/cli/ble_jc2/exchange.hpp>
#include <zv/testkit/text_cases.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace run_failure_test {

using E = zv::device_ondrel::OndrelDeviceError;
using namespace std::chrono_literals;

TEST(Jc2RunFailure, EachFailureOfARunInTheOneShotWords) {
  const zv::device_ondrel::client::Request family{.channel = zv::device_ondrel::client::Channel::jc2, .code = 0x13};
  zv::testkit::expect_texts<E>(
      [&family](const E& e) { return run_failure(e, family); },
      {
          {"the sub-command in two hex digits and the limit waited for", E::timed_out(500ms),
           "Timeout waiting for JC2 ACK (sub=0x13) after 500ms"},
          {"the answers ended first", E::closed(), "INFO_RX channel closed before ACK"},
          {"the encoder's refusal after its prefix", E::unsendable("invalid frame: JC2 params too long"),
           "build JC2 packet: invalid frame: JC2 params too long"},
          {"the link's failure after its prefix", E::link("not connected"), "send JC2 info_tx: not connected"},
          {"a peripheral that did not start by its own text, not as a send",
           E::host("start peripheral: no Bluetooth GATT server"), "start peripheral: no Bluetooth GATT server"},
      });
}

}  // namespace run_failure_test
}  // namespace zv::cli::commands::ble::jc2
