// The words of the adapter client's failures, from the data each error carries: the error's own
// (which the USB commands show), and the BLE front ends' where they word alike (the exchange's
// failure of a request with a front end's words for what it awaited, the faults of a table
// transfer, the macro requests the adapter refused).
#include <zv/adapter_words/failures.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zv/protocol/ondrel_macro.hpp>
#include <zv/testkit/text_cases.hpp>

namespace words_failures_test {

namespace w = zv::adapter_words;
using E = zv::device_ondrel::OndrelDeviceError;
using F = zv::device_ondrel::TransferFault;
using namespace std::chrono_literals;

// One error of each kind the table below does not otherwise show, with its own text.
const zv::protocol::jc2::BackendError gone{.kind = zv::protocol::jc2::BackendError::Kind::NotFound, .text = "x"};
const zv::protocol::ondrel_usb::UsbFrameError cut{.kind = zv::protocol::ondrel_usb::UsbFrameError::Kind::Truncated};
const zv::protocol::jc2::Jc2ProtocolError empty{.kind = zv::protocol::jc2::Jc2ProtocolError::Kind::EmptyPayload};

TEST(ErrorsOwnWords, TheUsbCommandsShowTheErrorAsItIs) {
  const std::vector<zv::testkit::TextCase<E>> cases{
      {"the backend's failure", E::transport(gone), "transport error: " + gone.message()},
      {"a frame that does not decode", E::protocol(cut), "protocol error: " + cut.message()},
      {"a state change refused",
       {.kind = E::Kind::InvalidStateTransition, .text = "idle", .text2 = "dfu"},
       "invalid state transition: idle -> dfu"},
      {"a device not ready", {.kind = E::Kind::NotReady, .text = "booting"}, "device not ready (state=booting)"},
      {"an SMP failure", {.kind = E::Kind::Smp, .text = "x"}, "smp error: x"},
      {"a record the answer does not hold", {.kind = E::Kind::InfoParse, .text = "x"}, "info parse error: x"},
      {"a configuration the codec refused",
       {.kind = E::Kind::FirmwareIncompatible, .text = "x"},
       "firmware incompatible: x"},
      {"a NACK with its code", E::rejected(zv::protocol::ondrel_usb::NackCode::Busy, "later"),
       "device rejected request: Busy - later"},
      {"a DFU failure", E::dfu("x"), "DFU error: x"},
      {"a Joy-Con 2 answer that does not decode",
       {.kind = E::Kind::Jc2Protocol, .jc2 = empty},
       "JC2 protocol error: " + empty.message()},
      {"a Joy-Con 2 refusal",
       {.kind = E::Kind::Jc2Rejected, .jc2_reject = zv::device_ondrel::Jc2RejectCode::Busy},
       "JC2 command rejected: Busy"},
      {"a macro refusal", E::macro_rejected(5), "macro request rejected (status=0x05)"},
      {"the answers ended", E::closed(), "reply channel closed"},
      {"the link's cause", E::link("x"), "link error: x"},
      {"a lost link words as any other link failure", E::link("x", zv::platform::ble::LinkFault::LinkLost),
       "link error: x"},
      {"the encoder's cause", E::unsendable("x"), "request not sent: x"},
      {"the limit waited for", E::timed_out(5s), "response timeout after 5s"},
      {"a run's peripheral", E::host("start peripheral: no server"), "link error: start peripheral: no server"},
      {"the piece size taken from the info, as every front end shows it",
       E::transfer_fault({.kind = F::Kind::invalid_info, .total_len = 9000, .max_chunk = 200, .chunk = 96}),
       "info parse error: invalid JC2 mapping v7 info: total_len=9000 max_chunk=96"},
      {"the echoed piece after a colon", E::transfer_fault({.kind = F::Kind::bad_chunk, .offset = 96, .length = 48}),
       "info parse error: bad JC2 mapping v7 chunk: offset=96 len=48"},
      {"a short chunk", E::transfer_fault({.kind = F::Kind::short_chunk}),
       "info parse error: short JC2 mapping v7 chunk"},
      {"the macro info: the piece size taken",
       E::transfer_fault(
           {.table = F::Table::macro, .kind = F::Kind::invalid_info, .total_len = 416, .max_chunk = 200, .chunk = 96}),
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
  };
  zv::testkit::expect_texts<E>([](const E& e) { return e.message(); }, cases);
  zv::testkit::expect_every_kind(cases, E::Kind::Host);
  EXPECT_TRUE(E::link("x", zv::platform::ble::LinkFault::LinkLost).link_lost());
  EXPECT_FALSE(E::link("x").link_lost()) << "a link failure is a lost link only when the link says so";
  EXPECT_FALSE(E::closed().link_lost());
}

TEST(ExchangeFailureWords, WhatWasAwaitedIsTheFrontEndsTheCauseTheFailuresOwn) {
  std::vector<zv::testkit::TextCase<E>> cases{
      {"no acknowledgement in time", E::timed_out(30ms), "no ACK"},
      {"the answers ended first", E::closed(), "closed early"},
      {"the encoder's refusal by its cause alone", E::unsendable("payload too long: 256"), "payload too long: 256"},
      {"the link's failure by its cause alone", E::link("not connected"), "not connected"},
      {"a run's peripheral by its own text", E::host("stop peripheral: gone"), "stop peripheral: gone"},
  };
  // Every other kind as the error words itself.
  const E others[] = {
      E::transport(gone),
      E::protocol(cut),
      {.kind = E::Kind::InvalidStateTransition, .text = "idle", .text2 = "dfu"},
      {.kind = E::Kind::NotReady, .text = "booting"},
      {.kind = E::Kind::Smp, .text = "x"},
      {.kind = E::Kind::InfoParse, .text = "x"},
      {.kind = E::Kind::FirmwareIncompatible, .text = "x"},
      E::rejected(zv::protocol::ondrel_usb::NackCode::Busy, "later"),
      E::dfu("x"),
      {.kind = E::Kind::Jc2Protocol, .jc2 = empty},
      {.kind = E::Kind::Jc2Rejected, .jc2_reject = zv::device_ondrel::Jc2RejectCode::Busy},
      E::macro_rejected(5),
      E::transfer_fault({.kind = F::Kind::short_chunk}),
  };
  for (const auto& e : others) cases.push_back({"as the error words itself", e, e.message()});
  zv::testkit::expect_texts<E>([](const E& e) { return w::exchange_failure(e, "no ACK", "closed early"); }, cases);
  zv::testkit::expect_every_kind(cases, E::Kind::Host);
}

// Each kind of error has its place among the failures a front end words its own way.
TEST(OperationFailureWords, EveryKindHasItsPlace) {
  using O = w::OperationFailure;
  const auto place = [](const E& e) {
    switch (w::operation_failure(e)) {
      case O::jc2_refused:
        return "refused";
      case O::jc2_undecoded:
        return "undecoded";
      case O::transfer:
        return "transfer";
      case O::other:
        break;
    }
    return "other";
  };
  std::vector<zv::testkit::TextCase<E>> cases{
      {"a Joy-Con 2 refusal",
       {.kind = E::Kind::Jc2Rejected, .jc2_reject = zv::device_ondrel::Jc2RejectCode::Busy},
       "refused"},
      {"a Joy-Con 2 reply that does not decode", {.kind = E::Kind::Jc2Protocol, .jc2 = empty}, "undecoded"},
      {"a transfer fault", E::transfer_fault({.kind = F::Kind::short_chunk}), "transfer"},
  };
  const E others[] = {
      E::transport(gone),
      E::protocol(cut),
      {.kind = E::Kind::InvalidStateTransition},
      {.kind = E::Kind::NotReady},
      {.kind = E::Kind::Smp},
      {.kind = E::Kind::InfoParse},
      {.kind = E::Kind::FirmwareIncompatible},
      E::rejected(zv::protocol::ondrel_usb::NackCode::Busy, "later"),
      E::timed_out(5s),
      E::dfu("x"),
      E::unsendable("x"),
      E::link("x"),
      E::closed(),
      E::macro_rejected(5),
      E::host("x"),
  };
  for (const auto& e : others) cases.push_back({"worded as the exchange's failures are", e, "other"});
  zv::testkit::expect_texts<E>(place, cases);
  zv::testkit::expect_every_kind(cases, E::Kind::Host);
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
