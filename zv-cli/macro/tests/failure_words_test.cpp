// How the macro commands of each transport word a failed transfer, from the data the adapter
// client's error carries.
#include <gtest/gtest.h>

#include <string>

#include <zv/cli/macro/ble_macro.hpp>
#include <zv/cli/macro/ondrel_macro.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/testkit/text_cases.hpp>

namespace failure_words_test {

using E = zv::device_ondrel::OndrelDeviceError;
namespace c = zv::device_ondrel::client;
using zv::testkit::expect_texts;
using namespace std::chrono_literals;

TEST(MacroFailureWords, EachTransportWordsItsOwn) {
  const c::Request info{.channel = c::Channel::macro, .code = 0x20};
  expect_texts<E>(
      [&info](const E& e) { return zv::cli::commands::macro::request_failure_text(e, info); },
      {
          {"the sub-command and the limit waited for", E::timed_out(3s),
           "Timeout waiting for Ondrel macro ACK (sub=0x20) after 3000ms"},
          {"the answers ended first", E::closed(), "INFO_RX channel closed before macro ACK"},
          {"the link's own text", E::link("not connected"), "not connected"},
          {"the encoder's own text", E::unsendable("invalid frame: too long"), "invalid frame: too long"},
          {"a peripheral that did not start", E::host("start peripheral: no server"), "start peripheral: no server"},
      });
  // Over USB the error's own words, but a refused configuration reads as a fault of the transfer.
  expect_texts<E>(&zv::cli::commands::macro::usb_failure_text,
                  {
                      {"a configuration the codec refused before sending",
                       E{.kind = E::Kind::FirmwareIncompatible, .text = "Ondrel macro too many triggers: 25"},
                       "info parse error: invalid Ondrel macro config: Ondrel macro too many triggers: 25"},
                      {"a fault of the transfer",
                       E::transfer_fault({.table = zv::device_ondrel::TransferFault::Table::macro,
                                          .kind = zv::device_ondrel::TransferFault::Kind::blob_unread,
                                          .cause = "bad magic"}),
                       "info parse error: invalid Ondrel macro config: bad magic"},
                      {"a timeout", E::timed_out(20s), "response timeout after 20s"},
                  });
}

}  // namespace failure_words_test
