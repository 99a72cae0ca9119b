// The words of the adapter client's failures, from the data each error carries: the error's own
// (which the USB commands show), and the BLE front ends' where they word alike (the exchange's
// failure of a request with a front end's words for what it awaited, the faults of a table
// transfer, the macro requests the adapter refused).
#include <zv/adapter_words/failures.hpp>

#include <gtest/gtest.h>

#include <string>

#include <zv/protocol/ondrel_macro.hpp>
#include <zv/testkit/text_cases.hpp>

namespace words_failures_test {

namespace w = zv::adapter_words;
using E = zv::device_ondrel::OndrelDeviceError;
using F = zv::device_ondrel::TransferFault;
using namespace std::chrono_literals;

TEST(ErrorsOwnWords, TheUsbCommandsShowTheErrorAsItIs) {
  zv::testkit::expect_texts<E>(
      [](const E& e) { return e.message(); },
      {
          {"the answers ended", E::closed(), "reply channel closed"},
          {"the link's cause", E::link("x"), "link error: x"},
          {"a lost link words as any other link failure", E::link("x", zv::platform::ble::LinkFault::LinkLost),
           "link error: x"},
          {"the encoder's cause", E::unsendable("x"), "request not sent: x"},
          {"the limit waited for", E::timed_out(5s), "response timeout after 5s"},
          {"a run's peripheral", E::host("start peripheral: no server"), "link error: start peripheral: no server"},
          {"the size the info gave",
           E::transfer_fault({.kind = F::Kind::invalid_info, .total_len = 9000, .max_chunk = 200, .chunk = 96}),
           "info parse error: invalid JC2 mapping v7 info: total_len=9000 max_chunk=200"},
          {"the echoed piece after a colon",
           E::transfer_fault({.kind = F::Kind::bad_chunk, .offset = 96, .length = 48}),
           "info parse error: bad JC2 mapping v7 chunk: offset=96 len=48"},
          {"a short chunk", E::transfer_fault({.kind = F::Kind::short_chunk}),
           "info parse error: short JC2 mapping v7 chunk"},
          {"the macro info: the piece size taken",
           E::transfer_fault({.table = F::Table::macro,
                              .kind = F::Kind::invalid_info,
                              .total_len = 416,
                              .max_chunk = 200,
                              .chunk = 96}),
           "info parse error: invalid Ondrel macro info: total_len=416 max_chunk=96"},
          {"a macro chunk",
           E::transfer_fault({.table = F::Table::macro, .kind = F::Kind::bad_chunk, .offset = 65, .length = 64}),
           "info parse error: bad Ondrel macro chunk: offset=65 len=64"},
          {"the macro info unread",
           E::transfer_fault({.table = F::Table::macro, .kind = F::Kind::info_unread, .cause = "short"}),
           "info parse error: invalid Ondrel macro info: short"},
          {"the macro blob unread",
           E::transfer_fault({.table = F::Table::macro, .kind = F::Kind::blob_unread, .cause = "bad magic"}),
           "info parse error: invalid Ondrel macro config: bad magic"},
      });
  EXPECT_TRUE(E::link("x", zv::platform::ble::LinkFault::LinkLost).link_lost());
  EXPECT_FALSE(E::link("x").link_lost()) << "a link failure is a lost link only when the link says so";
  EXPECT_FALSE(E::closed().link_lost());
}

TEST(ExchangeFailureWords, WhatWasAwaitedIsTheFrontEndsTheCauseTheFailuresOwn) {
  zv::testkit::expect_texts<E>(
      [](const E& e) { return w::exchange_failure(e, "no ACK", "closed early"); },
      {
          {"no acknowledgement in time", E::timed_out(30ms), "no ACK"},
          {"the answers ended first", E::closed(), "closed early"},
          {"the encoder's refusal by its cause alone", E::unsendable("payload too long: 256"), "payload too long: 256"},
          {"the link's failure by its cause alone", E::link("not connected"), "not connected"},
          {"a run's peripheral by its own text", E::host("stop peripheral: gone"), "stop peripheral: gone"},
          {"anything else as the error words itself", E::macro_rejected(5), "macro request rejected (status=0x05)"},
      });
}

TEST(TransferFaultWords, EachFaultOfEitherTableInTheBleWords) {
  zv::testkit::expect_texts<F>(
      &w::transfer_text,
      {
          {"the piece size taken from the info, not the size it gave",
           {.kind = F::Kind::invalid_info, .total_len = 0, .max_chunk = 200, .chunk = 96},
           "invalid JC2 mapping v7 info: total_len=0 max_chunk=96"},
          {"a short chunk", {.kind = F::Kind::short_chunk}, "short JC2 mapping v7 chunk"},
          {"the piece the answer echoed, without a colon",
           {.kind = F::Kind::bad_chunk, .offset = 96, .length = 48},
           "bad JC2 mapping v7 chunk offset=96 len=48"},
          {"the macro info",
           {.table = F::Table::macro, .kind = F::Kind::invalid_info, .total_len = 416, .chunk = 0},
           "invalid Ondrel macro info: total_len=416 max_chunk=0"},
          {"a short macro chunk", {.table = F::Table::macro, .kind = F::Kind::short_chunk}, "short Ondrel macro chunk"},
          {"a macro chunk echoing another piece",
           {.table = F::Table::macro, .kind = F::Kind::bad_chunk, .offset = 65, .length = 64},
           "bad Ondrel macro chunk offset=65 len=64"},
          {"an info the codec does not read",
           {.table = F::Table::macro, .kind = F::Kind::info_unread, .cause = "short"},
           "decode Ondrel macro info: short"},
          {"a blob the codec does not read",
           {.table = F::Table::macro, .kind = F::Kind::blob_unread, .cause = "bad magic"},
           "decode Ondrel macro v1: bad magic"},
      });
}

TEST(MacroRefusalWords, TheRequestRefusedAndItsStatus) {
  using S = zv::protocol::ondrel_macro::MacroSubCommand;
  const auto sub = [](S s) { return std::to_underlying(s); };
  zv::testkit::expect_texts<std::uint8_t>(
      [](std::uint8_t code) { return w::macro_status_text(code, 5); },
      {
          {"the info", sub(S::MACRO_INFO), "Ondrel macro info failed (status=0x05)"},
          {"a read chunk", sub(S::READ_MACRO_CHUNK), "Ondrel macro read chunk failed (status=0x05)"},
          {"the write's begin", sub(S::WRITE_MACRO_BEGIN), "Ondrel macro write begin failed (status=0x05)"},
          {"a written chunk", sub(S::WRITE_MACRO_CHUNK), "Ondrel macro write chunk failed (status=0x05)"},
          {"a refused commit says what the firmware runs", sub(S::WRITE_MACRO_COMMIT),
           "Ondrel macro commit failed (status=0x05); target_not_implemented means v0.12 firmware executes KBM "
           "macros only"},
          {"the reset", sub(S::RESET_MACRO), "Ondrel macro reset failed (status=0x05)"},
          {"a sub-command of no macro request", 0x7f, "Ondrel macro request failed (status=0x05)"},
      });
}

}  // namespace words_failures_test
