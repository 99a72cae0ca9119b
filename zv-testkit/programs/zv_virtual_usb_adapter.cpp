// The virtual USB adapter as a process: serves the in-process USB fake, with adapters in it, on a
// Unix socket for programs started with ZENTRAVOKE_USB_BACKEND=virtual:<socket path>.
//
//   zv_virtual_usb_adapter <socket path> [options]
//     --adapters N           N adapters (bus ids 1-4, 1-5, ...; serials ZV0001, ZV0002, ...)
//     --no-serial            the adapters have no serial-number string
//     --ids VID:PID          the adapters' USB ids in hex (default 1915:EEEE)
//     --session-key N        a session key is stored (decimal)
//     --nack KIND:CODE:TEXT  requests of kind KIND (hex byte) get a Nack with CODE and TEXT
//     --silent KIND          requests of kind KIND (hex byte) are never answered
//     --noise                stray frames and events before every reply
//     --smp-piece N          SMP replies cut into frames of N bytes
//                            The update server plays MCUboot's as it is built by default: the
//                            last upload reply carries no "match"; an upload request whose "off"
//                            is not the one it expects is answered with the offset it expects; a
//                            secondary slot pending a boot refuses an upload into it and its erase
//                            with rc 6 (Bad state); a confirmation without a hash is refused (rc 6)
//                            while a boot is pending and otherwise confirms the running image (rc
//                            0, also when it is confirmed already). Its faults:
//     --stuck-offset         image upload replies never advance
//     --ask-again AT:ANSWER[:TIMES]
//                            the upload request at offset AT is answered TIMES times (default 1)
//                            with the offset ANSWER, and what the server held from ANSWER on is
//                            dropped: ANSWER equal to AT asks for the same chunk again, a smaller
//                            one asks the host to go back (0: to start over). It may be given
//                            again for another offset, each played on its own. For example
//                            --ask-again 320:0 or --ask-again 64:64:100
//     --long-reply STEP:BYTES
//                            the reply to STEP (as for --refuse) carries a "pad" byte string of
//                            BYTES bytes beside its fields, as in --long-reply upload:5000
//     --smp-silent STEP      SMP requests of STEP (as for --refuse) are neither served nor answered;
//                            upload:OFFSET leaves only the upload request at that offset so,
//                            upload:last the one that would complete the image (its last chunk)
//     --smp-unanswered STEP  SMP requests of STEP (as for --refuse) are served as usual, and their
//                            answer is never sent (a test mark is applied, its answer lost)
//     --trace-requests       one line for each SMP request as the update server takes it:
//                            "smp KIND[ off=OFFSET len=BYTES] from=NS t=NS", KIND as for --refuse,
//                            the offset and data bytes of an upload request, and the steady clock's
//                            nanoseconds (CLOCK_MONOTONIC, the same in every process of the machine)
//                            when its first byte arrived and when the server took it whole
//     --staged FILE          the secondary slot holds the image of FILE (its bytes as they are)
//                            from the start, its upload verified, not pending
//     --pending FILE         the same, pending a test boot (as a run leaves it whose reset failed)
//     --refuse STEP:FORM:CODE[:REASON]
//                            the update server refuses one kind of SMP request and changes
//                            nothing: STEP is state (image state read), upload (every upload
//                            request), test, confirm, erase, reset or echo; FORM is rc (the legacy
//                            {"rc": CODE}) or err (the version 2 {"err": {"rc": CODE, "group":
//                            <the request's group>}}); REASON, when given, is sent as "rsn".
//                            For example --refuse test:err:2, or --refuse upload:rc:6:slot locked
//     --mismatch             the upload's last chunk is answered with "match": false (the image
//                            is kept all the same)
//     --no-boot-on-reset     a reset (over SMP, or `ondrel reboot`) leaves the slots as they
//                            were, the image pending. By default it boots the image pending in
//                            the second slot, as a device's bootloader does: one marked for test
//                            runs as the active, unconfirmed image, and gives way again at the
//                            reset after to the image it replaced unless it was confirmed; one
//                            marked for good runs for good; the second slot is empty after it
//                            (--boot-on-reset, the default, is taken too)
//     --late-reply mismatch|match|end|FORM:CODE[:REASON]
//                            the upload's last chunk is answered late: its reply is held back
//                            until an upload request comes again (a host that sends the chunk
//                            again once its wait ran out), then sent before the reply to that
//                            request, which carries no "match"; "mismatch" makes the held reply
//                            say "match": false, "match" makes it say "match": true, "end" makes it name the image's end without a "match",
//                            FORM:CODE[:REASON] (as for --refuse, without
//                            the step) makes it refuse the chunk. The image stays in the slot.
//                            A host that does not send the chunk again sees no reply to it
//     --refuse-from OFFSET   an upload refusal (--refuse upload:…) spares the requests before
//                            OFFSET: the adapter takes the image's start into the slot, then
//                            refuses the rest
//     --erase-rc N           an erase of the second slot is answered with "rc" N (default 0: the
//                            slot is emptied; any other N leaves it as it is)
//     --malformed STEP:PLACE:VALUE
//                            the update server answers one kind of SMP request (STEP as for
//                            --refuse) with a reply of a shape no clean answer has: the request
//                            is served as usual and its reply carries VALUE as its "rc" (PLACE
//                            rc), as the "rc" of an "err" beside it (err.rc), as an "err" beside
//                            it (err), as the whole body in place of the map (body), or as the
//                            "match" or the "off" of the upload reply that completes the image
//                            (match, off; STEP upload). STEP upload@OFFSET or upload@last bends
//                            only the reply to one upload request, the one at OFFSET or the one
//                            that completes the image, whatever the place. VALUE is one CBOR
//                            value: an integer from
//                            -18446744073709551616 to 18446744073709551615, a float (2.0), true,
//                            false, null, "text", big:HEX or -big:HEX (a bignum, tag 2 or 3
//                            around those bytes), [VALUE,...] or {KEY:VALUE,...}. For example
//                            --malformed test:rc:18446744073709551615, --malformed
//                            upload:err:{group:1}, --malformed upload:match:'"false"',
//                            --malformed upload:off:99999, or --malformed upload@640:body:{rc:0}
//     --v2-header            every SMP reply's first byte carries the protocol version 2 bits
//                            (0x08) beside its operation
//     --firmware VERSION     the firmware version the status snapshot reports (default 0.10.4)
//     --jc2-status HEX       the Joy-Con 2 status snapshot's bytes (default 14 zero bytes)
//     --jc2-family HEX       the parser-family reply's bytes (default 0000)
//     --jc2-refuse SUB[:N]   JC2 sub-command SUB (decimal) is refused with a Nack, N times (default always)
//     --jc2-silent SUB       JC2 sub-command SUB (decimal) is never answered
//     --jc2-max-chunk N      the v7 table is served in chunks of at most N bytes (default 48)
//     --jc2-shift-echo       v7 chunk replies echo an offset 96 bytes further on
//     --jc2-stream-frames N  the passthrough stream stops after N frames (default: no limit)
//     --jc2-stream-ms N      one passthrough frame every N milliseconds (default 20)
//     --macro-config FILE    the macro store starts with this macro JSON file's configuration
//     --macro-fail-info N    the next N macro info requests are refused
//     --open-fails / --claim-fails / --no-config / --list-fails TEXT   faults of the USB host
//
// It prints "ready" once the socket accepts clients and runs until SIGINT or SIGTERM; as it stops,
// "dfu uploads=<n> requests=<log>" for each adapter (its serial before "uploads" when there are
// several), the log naming the kinds of the SMP requests it received in order, a run of one kind
// as one (as zv_virtual_adapter's: "state,upload,test,reset").
// Only a socket of this user that nobody answers on is taken over; anything else at the path (a
// live server, a file that is no socket, a symbolic link) is left as it is and refused with one
// line on stderr (status 1, before "ready"). PATH.lock beside it is held while it serves.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>
#include <zv/testkit/virtual_usb_server.hpp>

namespace {

namespace ou = zv::protocol::ondrel_usb;

std::vector<std::uint8_t> hex_bytes(const std::string& h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// One --trace-requests line, out at once: a test waits for it.
void print_smp_request(const zv::testkit::SmpRequestSeen& seen) {
  const auto line = zv::testkit::smp_trace_line(seen, std::chrono::steady_clock::now());
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int usage() {
  std::fputs("usage: zv_virtual_usb_adapter <socket path> [options] (see the source for the options)\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int adapters = 1;
  bool serial = true;
  unsigned vid = 0x1915, pid = 0xEEEE;
  std::optional<std::uint64_t> key;
  zv::testkit::VirtualUsbFaults faults;
  faults.dfu.boot_on_reset = true;
  zv::testkit::FakeUsbFaults host;
  std::string list_error;
  std::string firmware = "0.10.4";
  zv::testkit::VirtualJc2 jc2;
  std::string macro_file;
  int macro_fail_info = 0;
  bool trace_requests = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      const bool has_value = i + 1 < argc;
      if (a == "--adapters" && has_value) adapters = std::stoi(argv[++i]);
      else if (a == "--no-serial") serial = false;
      else if (a == "--ids" && has_value) {
        if (std::sscanf(argv[++i], "%x:%x", &vid, &pid) != 2) return usage();
      } else if (a == "--session-key" && has_value) key = std::stoull(argv[++i]);
      else if (a == "--nack" && has_value) {
        const std::string v = argv[++i];
        const auto c1 = v.find(':'), c2 = v.find(':', c1 + 1);
        if (c1 == std::string::npos || c2 == std::string::npos) return usage();
        auto kind = ou::kind_from_byte(static_cast<std::uint8_t>(std::stoul(v.substr(0, c1), nullptr, 16)));
        if (!kind) return usage();
        faults.nack[*kind] = {static_cast<ou::NackCode>(std::stoul(v.substr(c1 + 1, c2 - c1 - 1))), v.substr(c2 + 1)};
      } else if (a == "--silent" && has_value) {
        auto kind = ou::kind_from_byte(static_cast<std::uint8_t>(std::stoul(argv[++i], nullptr, 16)));
        if (!kind) return usage();
        faults.silent.insert(*kind);
      } else if (a == "--noise") faults.noise_before_reply = true;
      else if (a == "--smp-piece" && has_value) faults.smp_piece = std::stoul(argv[++i]);
      else if (a == "--stuck-offset") faults.dfu.stuck_offset = true;
      else if (a == "--refuse" && has_value) {
        faults.dfu.refuse = zv::testkit::parse_smp_refusal(argv[++i]);
        if (!faults.dfu.refuse) return usage();
      } else if (a == "--mismatch") faults.dfu.mismatch = true;
      else if (a == "--boot-on-reset" || a == "--no-boot-on-reset") faults.dfu.boot_on_reset = a == "--boot-on-reset";
      else if (a == "--late-reply" && has_value) {
        faults.dfu.late_last_reply = zv::testkit::parse_late_reply(argv[++i]);
        if (!faults.dfu.late_last_reply) return usage();
      } else if (a == "--refuse-from" && has_value) {
        faults.dfu.refuse_upload_from = std::stoull(argv[++i]);
      } else if (a == "--erase-rc" && has_value) {
        const int rc = std::stoi(argv[++i]);
        if (rc < 0 || rc > 255) return usage();
        faults.dfu.erase_rc = static_cast<std::uint8_t>(rc);
      }
      else if (a == "--malformed" && has_value) {
        faults.dfu.malformed = zv::testkit::parse_smp_malformed(argv[++i]);
        if (!faults.dfu.malformed) return usage();
      } else if (a == "--ask-again" && has_value) {
        auto again = zv::testkit::parse_ask_again(argv[++i]);
        if (!again) return usage();
        faults.dfu.ask_again.push_back(*again);
      } else if (a == "--long-reply" && has_value) {
        faults.dfu.long_reply = zv::testkit::parse_long_reply(argv[++i]);
        if (!faults.dfu.long_reply) return usage();
      } else if (a == "--smp-silent" && has_value) {
        const std::string_view what = argv[++i];
        faults.dfu.silent = zv::testkit::parse_smp_step(what);
        faults.dfu.silent_upload = zv::testkit::parse_silent_upload(what);
        if (!faults.dfu.silent && !faults.dfu.silent_upload) return usage();
      } else if (a == "--smp-unanswered" && has_value) {
        faults.dfu.unanswered = zv::testkit::parse_smp_step(argv[++i]);
        if (!faults.dfu.unanswered) return usage();
      } else if (a == "--trace-requests") {
        trace_requests = true;
      } else if ((a == "--staged" || a == "--pending") && has_value) {
        faults.dfu.staged = zv::testkit::staged_image_from_file(argv[++i], a == "--pending");
        if (!faults.dfu.staged) return usage();
      } else if (a == "--v2-header")
        faults.dfu.version2_header = true;
      else if (a == "--firmware" && has_value) firmware = argv[++i];
      else if (a == "--jc2-status" && has_value) jc2.status = hex_bytes(argv[++i]);
      else if (a == "--jc2-family" && has_value) jc2.family = hex_bytes(argv[++i]);
      else if (a == "--jc2-refuse" && has_value) {
        const std::string v = argv[++i];
        const auto colon = v.find(':');
        const int times = colon == std::string::npos ? -1 : std::stoi(v.substr(colon + 1));
        jc2.refuse[static_cast<std::uint8_t>(std::stoul(v.substr(0, colon)))] = times;
      } else if (a == "--jc2-silent" && has_value) jc2.silent.insert(static_cast<std::uint8_t>(std::stoul(argv[++i])));
      else if (a == "--jc2-max-chunk" && has_value) jc2.server.v7_max_chunk = static_cast<std::uint8_t>(std::stoul(argv[++i]));
      else if (a == "--jc2-shift-echo") jc2.server.shift_chunk_echo = true;
      else if (a == "--jc2-stream-frames" && has_value) jc2.stream_frames = static_cast<std::uint32_t>(std::stoul(argv[++i]));
      else if (a == "--jc2-stream-ms" && has_value) jc2.stream_interval = std::chrono::milliseconds(std::stoul(argv[++i]));
      else if (a == "--macro-config" && has_value) macro_file = argv[++i];
      else if (a == "--macro-fail-info" && has_value) macro_fail_info = std::stoi(argv[++i]);
      else if (a == "--open-fails") host.open_fails = true;
      else if (a == "--claim-fails") host.claim_fails = true;
      else if (a == "--no-config") host.not_configured = true;
      else if (a == "--list-fails" && has_value) list_error = argv[++i];
      else if (!a.starts_with("-") && path.empty()) path = a;
      else return usage();
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (path.empty()) return usage();
  try {
    asio::io_context io;
    auto usb = std::make_shared<zv::testkit::FakeUsb>();
    std::vector<std::shared_ptr<zv::testkit::VirtualUsbAdapter>> made;
    for (int n = 0; n < adapters; ++n) {
      char serial_text[16];
      std::snprintf(serial_text, sizeof serial_text, "ZV%04d", n + 1);
      auto a = std::make_shared<zv::testkit::VirtualUsbAdapter>("1-" + std::to_string(4 + n), serial ? serial_text : "",
                                                                static_cast<std::uint16_t>(vid),
                                                                static_cast<std::uint16_t>(pid));
      a->faults() = faults;
      a->set_session_key(key);
      a->set_firmware(firmware);
      a->jc2() = jc2;
      if (!macro_file.empty() && !a->macros().load_file(macro_file)) return usage();
      a->macros().fail_info(macro_fail_info);
      if (trace_requests) a->on_smp_request(print_smp_request);
      usb->add_device(a, host);
      made.push_back(a);
    }
    if (!list_error.empty()) usb->fail_listing(list_error);
    zv::testkit::VirtualUsbServer server(io.get_executor(), usb, path);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) {
      server.stop();
      io.stop();
    });
    auto guard = asio::make_work_guard(io);
    std::puts("ready");
    std::fflush(stdout);
    io.run();
    for (const auto& a : made) {
      const auto& smp = a->smp();
      const std::string serial = made.size() > 1 ? a->entry().serial_number.value_or("-") + " " : "";
      std::printf("dfu %suploads=%d requests=%s\n", serial.c_str(), smp.uploads(),
                  zv::testkit::smp_request_log(smp.requests()).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zv_virtual_usb_adapter: %s\n", e.what());
    return 1;
  }
  return 0;
}
