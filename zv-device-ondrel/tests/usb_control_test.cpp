#include <gtest/gtest.h>

#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/smp.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

namespace usb_control_test {

namespace {

namespace uc = zv::device_ondrel::usb_control;
namespace ou = zv::protocol::ondrel_usb;
using zv::device_ondrel::OndrelDeviceError;
using zv::testkit::UsbAdapterRig;
using K = ou::UsbMessageKind;
using namespace std::chrono_literals;

TEST(OndrelDeviceError, DisplayTexts) {
  using E = OndrelDeviceError;
  zv::protocol::jc2::BackendError out{.kind = zv::protocol::jc2::BackendError::Kind::Backend,
                                      .text = "bulk OUT transfer failed: device disconnected"};
  const std::pair<E, const char*> cases[] = {
      {E::transport(out), "transport error: backend-specific: bulk OUT transfer failed: device disconnected"},
      {E::protocol({.kind = ou::UsbFrameError::Kind::InvalidMagic}), "protocol error: invalid Ondrel USB magic"},
      {E::rejected(ou::NackCode::Busy, "flash busy"), "device rejected request: Busy - flash busy"},
      {E::rejected(ou::NackCode::NotImplemented, ""), "device rejected request: NotImplemented - "},
      // The adapter's text reaches the terminal with the line: it cannot colour or forge one.
      {E::rejected(ou::NackCode::Busy, "flash\n\x1b[31mbusy\x7f\xc2\x9b"),
       "device rejected request: Busy - flash\\u{a}\\u{1b}[31mbusy\\u{7f}\\u{9b}"},
      {E::timed_out(5s), "response timeout after 5s"},
      {E::timed_out(1500ms), "response timeout after 1.5s"},
      {E::timed_out(250ms), "response timeout after 250ms"},
      {E::dfu("no .bin file in DFU zip"), "DFU error: no .bin file in DFU zip"},
      {E{.kind = E::Kind::InvalidStateTransition, .text = "Idle", .text2 = "Upload"},
       "invalid state transition: Idle -> Upload"},
      {E{.kind = E::Kind::NotReady, .text = "Busy"}, "device not ready (state=Busy)"},
      {E{.kind = E::Kind::Jc2Rejected, .jc2_reject = zv::device_ondrel::Jc2RejectCode::NotSupported},
       "JC2 command rejected: NotSupported"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
}

TEST(UsbControlClient, StampsRequestsAndNumbersThemFromOne) {
  UsbAdapterRig rig;
  rig.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    auto s = co_await uc::transact(client, 5s);
    EXPECT_TRUE(s.has_value());
    std::vector<std::uint8_t> delay{3};
    auto k = co_await uc::acknowledged(client, K::Reboot, std::move(delay), 5s);
    EXPECT_EQ(k.value_or(K::Nack), K::Reboot);
    const std::vector<std::uint8_t> request(300, 0xAB);
    (void)co_await uc::smp_transact(50ms, client, request);
  });
  const auto r = rig.adapter->requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].kind, K::StatusQuery);
  EXPECT_EQ(r[0].request_id, 1u);
  EXPECT_EQ(r[0].flags, 1) << "control kinds carry 1";
  EXPECT_EQ(r[1].kind, K::Reboot);
  EXPECT_EQ(r[1].request_id, 2u);
  EXPECT_EQ(r[1].payload, std::vector<std::uint8_t>{3});
  // A 300-byte SMP request: three slices with consecutive numbers, flagged 0.
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(r[i].kind, K::SmpData);
    EXPECT_EQ(r[i].flags, 0);
    EXPECT_EQ(r[i].request_id, i + 1);
  }
  EXPECT_EQ(r[2].payload.size(), 128u);
  EXPECT_EQ(r[3].payload.size(), 128u);
  EXPECT_EQ(r[4].payload.size(), 44u);
}

TEST(UsbControlClient, StrayFramesNeitherEndNorSpoilAnExchange) {
  UsbAdapterRig rig;
  rig.adapter->faults().noise_before_reply = true;
  rig.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    auto events = client.events();
    // A corrupted frame, an Ack for this very request, and a snapshot and an Ack for other
    // requests come first: only the snapshot with the right number answers.
    auto s = co_await uc::transact(client, 5s);
    EXPECT_TRUE(s.has_value());
    if (s) {
      EXPECT_EQ(s->firmware_version, "0.10.4");
    }
    auto ev = events.try_recv();
    EXPECT_TRUE(ev.has_value());
    if (ev) {
      EXPECT_EQ(ev->code, "NOISE");
    }
    // A stray Ack for another request does not acknowledge this one.
    auto k = co_await uc::acknowledged(client, K::Unpair, {}, 5s);
    EXPECT_EQ(k.value_or(K::Nack), K::Unpair);
  });
}

TEST(UsbControlClient, RefusalsAndSilence) {
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualUsbFaults&)> fault;
    std::function<asio::awaitable<std::string>(uc::UsbControlClient&)> op;
    std::string text;
  };
  auto status = [](uc::UsbControlClient& c) -> asio::awaitable<std::string> {
    auto r = co_await uc::transact(c, 250ms);
    co_return r ? std::string("ok") : r.error().message();
  };
  auto key = [](uc::UsbControlClient& c) -> asio::awaitable<std::string> {
    auto r = co_await uc::read_session_key(c, 1s);
    co_return r ? std::to_string(*r) : r.error().message();
  };
  const Case cases[] = {
      {"a Nack with the request's number ends the status query",
       [](auto& f) {
         f.nack[K::StatusQuery] = {ou::NackCode::Busy, "flash busy"};
       },
       status, "device rejected request: Busy - flash busy"},
      {"no answer: the whole limit in the text", [](auto& f) { f.silent.insert(K::StatusQuery); }, status,
       "response timeout after 250ms"},
      {"no key stored: the adapter's own reason", [](auto&) {}, key,
       "device rejected request: NotFound - No session key stored"},
      {"a key read refused for another reason keeps that reason",
       [](auto& f) {
         f.nack[K::SessionKeyRead] = {ou::NackCode::WrongRole, "central role"};
       },
       key, "device rejected request: WrongRole - central role"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbAdapterRig rig;
    c.fault(rig.adapter->faults());
    std::string got;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> { got = co_await c.op(client); });
    EXPECT_EQ(got, c.text);
  }
}

TEST(UsbControlClient, AdapterStateChangesAndSignalEcho) {
  UsbAdapterRig rig;
  rig.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    std::vector<std::uint8_t> type{static_cast<std::uint8_t>(ou::AdapterDeviceType::NsPro)};
    (void)co_await uc::acknowledged(client, K::DeviceTypeSwitch, std::move(type), 5s);
    (void)co_await uc::acknowledged(client, K::SessionKeyWrite, ou::encode_session_key_payload(0x1122334455667788), 5s);
    auto key = co_await uc::read_session_key(client, 5s);
    EXPECT_EQ(key.value_or(0), 0x1122334455667788u);
    std::vector<std::uint8_t> role{1};
    (void)co_await uc::acknowledged(client, K::RoleSwitch, std::move(role), 5s);
    const std::vector<std::uint8_t> report{0x02, 0, 0x04, 0, 0, 0, 0, 0};
    auto sig = co_await uc::send_control_signal(client, 0, report, 5s);
    EXPECT_TRUE(sig.has_value());
    if (sig) {
      EXPECT_EQ(sig->accepted, K::ControlSignal);
      EXPECT_EQ(sig->echo.report, report);
    }
  });
  EXPECT_EQ(rig.adapter->device_type(), ou::AdapterDeviceType::NsPro);
  EXPECT_EQ(rig.adapter->ble_role(), 1);
}

TEST(SmpOverUsb, JoinsResponsesAndStopsOnNack) {
  UsbAdapterRig rig;
  rig.adapter->faults().smp_piece = 5;  // the first piece is too short to fix the length
  rig.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    const auto request = zv::protocol::smp::build_image_state_read(0);
    auto r = co_await uc::smp_transact(5s, client, request);
    EXPECT_TRUE(r.has_value());
    if (r) {
      auto f = zv::protocol::smp::parse_frame(*r);
      EXPECT_TRUE(f.has_value());
      EXPECT_EQ(r->size(), 8u + (std::size_t{(*r)[2]} << 8 | (*r)[3]));
    }
  });

  UsbAdapterRig refused;
  refused.adapter->faults().nack[K::SmpData] = {ou::NackCode::Busy, "slot locked"};
  refused.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    const auto request = zv::protocol::smp::build_image_state_read(0);
    auto r = co_await uc::smp_transact(5s, client, request);
    EXPECT_FALSE(r.has_value());
    if (!r) {
      EXPECT_EQ(r.error().kind, OndrelDeviceError::Kind::Rejected);
    }
  });
}

// An adapter that holds the start of a request another run left cut short takes this request's
// slices for its rest, and answers that request under this one's numbers: the answer is not
// this request's (another group and command), and is passed over; this request, its bytes spent,
// gets no answer. The next request is answered.
TEST(SmpOverUsb, OnlyTheAnswerToThisRequestIsItsAnswer) {
  UsbAdapterRig rig;
  rig.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    namespace smp = zv::protocol::smp;
    const auto state = smp::build_image_state_read(0);
    const std::vector<std::uint8_t> data(200, 0x5A);
    auto upload = smp::build_image_upload(0, 0, data, 100000, std::nullopt, 7);
    EXPECT_TRUE(upload.has_value());
    if (!upload) co_return;
    // All but as many bytes as the image list's request holds.
    const std::span<const std::uint8_t> cut(upload->data(), upload->size() - state.size());
    for (std::size_t at = 0; at < cut.size(); at += uc::smp_slice) {
      auto part = cut.subspan(at, std::min(uc::smp_slice, cut.size() - at));
      auto sent = co_await uc::send_request(client, K::SmpData, {part.begin(), part.end()});
      EXPECT_TRUE(sent.has_value());
    }
    auto taken = co_await uc::smp_transact(300ms, client, state);
    EXPECT_FALSE(taken.has_value()) << "the upload's answer was taken for the image list";
    if (!taken) {
      EXPECT_EQ(taken.error().kind, OndrelDeviceError::Kind::Timeout);
    }
    auto listed = co_await uc::smp_transact(5s, client, state);
    EXPECT_TRUE(listed.has_value());
    if (listed) {
      auto f = smp::parse_frame(*listed);
      EXPECT_TRUE(f && f->group == 1 && f->id == 0 && smp::parse_image_state_response(f->body).has_value());
    }
  });
}

std::vector<std::chrono::microseconds> repeat(const std::vector<std::chrono::microseconds>& pattern, int times) {
  std::vector<std::chrono::microseconds> v;
  for (int i = 0; i < times; ++i) v.insert(v.end(), pattern.begin(), pattern.end());
  return v;
}

std::vector<std::chrono::microseconds> joined(std::vector<std::chrono::microseconds> a,
                                              const std::vector<std::chrono::microseconds>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lead of the pause's timer follows the usual lateness of wake-ups. A rare long delay (a busy
// machine) must not make every later pause wake far ahead and spend the difference on the clock.
TEST(SmpPacing, LeadFollowsUsualLatenessNotARareDelay) {
  struct Case {
    const char* why;
    std::vector<std::chrono::microseconds> wakes;
    std::chrono::microseconds lowest, highest;  // bounds of `late` after the wake-ups
  };
  const Case cases[] = {
      {"steady wake-ups 20 us late", repeat({20us}, 200), 17us, 23us},
      {"one 5 ms delay moves it a step", joined(repeat({20us}, 200), {5000us}), 17us, 26us},
      // Set for the middle one, half the frames spend nothing on the clock and the other half
      // go a few microseconds late; set for a later one, every frame pays on the clock.
      {"wake-ups spread evenly 10-18 us late settle on the middle one", repeat({10us, 18us, 12us, 16us, 14us}, 200),
       12us, 15us},
      {"a first wake-up very late: capped at a fifth of the pause", {5000us}, 100us, 100us},
      {"on-time wake-ups bring it back to nothing", joined(repeat({90us}, 200), repeat({0us}, 200)), 0us, 1us},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    uc::SmpPacing p;
    for (auto w : c.wakes) p.note_wake(w);
    EXPECT_GE(p.late, c.lowest);
    EXPECT_LE(p.late, c.highest);
    EXPECT_LE(p.lead(), uc::smp_slice_pause / 5);
    EXPECT_TRUE(p.timed()) << "these wake-ups keep time well enough for the timer";
  }
}

// Where sleeps wake late too often for any lead (more than a fiftieth of the pause lost per frame
// on average), the pauses are waited out on the clock for a while; the timer is tried again after.
TEST(SmpPacing, WakeUpsThatCannotKeepTimeMoveThePausesOntoTheClock) {
  struct Case {
    const char* why;
    std::vector<std::chrono::microseconds> wakes;
    bool timed_after;
  };
  const Case cases[] = {
      {"steady wake-ups 50 us late", repeat({50us}, 1000), true},
      {"one in two hundred a millisecond late", repeat(joined(repeat({50us}, 199), {1000us}), 5), true},
      {"one in thirty a millisecond late, however punctual the rest", repeat(joined(repeat({50us}, 29), {1000us}), 20),
       false},
      {"one in four wake-ups 60 us late, the rest 10 us", repeat({10us, 10us, 10us, 60us}, 200), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    uc::SmpPacing p;
    for (auto w : c.wakes)
      if (p.timed()) p.note_wake(w);
    EXPECT_EQ(p.timed(), c.timed_after);
    if (p.timed()) continue;
    for (int i = 1; i < uc::SmpPacing::on_the_clock_for; ++i) p.note_clock_wait();
    EXPECT_FALSE(p.timed());
    p.note_clock_wait();
    EXPECT_TRUE(p.timed()) << "after a while on the clock the timer is tried again";
  }
}

// The adapter acts on a request once the host's OUT transfer has completed, as firmware does: a
// transfer that lasted as long as the adapter's work would stretch every pause that the host
// measures from the end of a transfer.
TEST(VirtualUsbAdapter, ActsOnARequestAfterTheTransferCompletes) {
  UsbAdapterRig rig;
  rig.run([&rig](uc::UsbControlClient& client) -> asio::awaitable<void> {
    auto rx = client.link().subscribe();
    auto seq = co_await uc::send_request(client, K::Reboot, {});
    EXPECT_TRUE(seq.has_value());
    EXPECT_EQ(rig.adapter->requests().size(), 1u);
    EXPECT_EQ(rig.adapter->reboots(), 0);
    if (!seq) co_return;
    auto ack = co_await uc::wait_ack(client, rx, *seq, 5s);
    EXPECT_TRUE(ack.has_value());
    EXPECT_EQ(rig.adapter->reboots(), 1);
  });
}

// An adapter unplugged while the host waits for its answer: the wait ends with the link's
// failure at once, not with a timeout at its limit (which here is far beyond the test's run).
TEST(UsbControlClient, AnAdapterGoneMidRequestEndsTheWaitWithTheLinksFailure) {
  UsbAdapterRig rig;
  rig.adapter->faults().silent.insert(K::StatusQuery);
  std::string got;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    auto rx = client.link().subscribe();
    auto seq = co_await uc::send_request(client, K::StatusQuery, {});
    EXPECT_TRUE(seq.has_value());
    if (!seq) co_return;
    rig.host->unplug(rig.adapter->entry().bus_id);
    auto reply = co_await uc::wait_ack(client, rx, *seq, zv::testkit::hang_limit);
    got = reply ? "answered" : reply.error().message();
  });
  EXPECT_EQ(got, "transport error: disconnected: bulk IN transfer failed: device disconnected");
}

// The pause after each SmpData frame holds across requests too: whatever the timer's lead, no
// frame goes before the pause after the one before it has passed.
TEST(SmpOverUsb, FramesNeverGoBeforeThePause) {
  constexpr int requests = 12;
  std::chrono::steady_clock::duration took{};
  UsbAdapterRig rig;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    const auto request = zv::protocol::smp::build_image_state_read(0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      auto r = co_await uc::smp_transact(5s, client, request);
      EXPECT_TRUE(r.has_value());
    }
    took = std::chrono::steady_clock::now() - start;
  });
  EXPECT_GE(took, (requests - 1) * uc::smp_slice_pause);
}

}  // namespace

}  // namespace usb_control_test
