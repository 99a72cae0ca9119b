// The virtual adapter as a process: serves the in-process Bluetooth fake, with the adapter in
// it, on a Unix socket for programs started with ZENTRAVOKE_BLE_BACKEND=virtual:<socket path>.
//
//   zv_virtual_adapter <socket path> [--mode normal|dfu|joycon] [--greet] [--announce]
//                      [--macro-config FILE] [--macro-fail-info N]
//                      [--jc2-refuse <sub>]... [--jc2-silent <sub>]... [--jc2-alter-writes]
//                      [--jc2-max-chunk <n>] [--jc2-shift-chunks] [--jc2-connect-events]
//                      [--jc2-burst <n>]
//                      [--control-status <n>] [--control-silent] [--reject-device-type]
//                      [--reply-delay <ms>] [--notify-delay <ms>] [--legacy] [--thermometer [<ms>]]
//                      [--identity device=<16 hex>,fw=<a.b.c>,mode=<mode>] [--dfu-switch <answer>]
//                      [--handshake-fault <fault>]... [--erase-rc <n>]
//                      [--refuse <step>:<form>:<code>[:<reason>]] [--mismatch] [--no-boot-on-reset]
//                      [--late-reply mismatch|match|end|<form>:<code>[:<reason>]] [--refuse-from <offset>]
//                      [--malformed <step>:<place>:<value>] [--v2-header]
//                      [--ask-again <at>:<answer>[:<times>]]... [--long-reply <step>:<bytes>]
//                      [--smp-silent <step>|upload:<offset>|upload:last] [--smp-unanswered <step>]
//                      [--staged <file>] [--pending <file>] [--trace-requests]
//
// "normal" plays the adapter in its usual mode (advertisement, handshake) and, whenever a host
// publishes its GATT service (the BLE daemon's peripheral), connects to it as central: it
// answers the host's INFO requests and prints one line per HID report ("hid <uuid> <hex>") and
// INFO frame ("info <hex>") it receives. "dfu" plays it in firmware-update mode (the SMP
// server); "joycon" plays a Joy-Con 2 ("Joy-Con (L)") and a third-party clone ("Joy-Con 2 (R)")
// instead, and the adapter's side of the Joy-Con 2 simulator. It prints "ready" once the socket
// accepts clients and runs until SIGINT or SIGTERM.
// Only a socket of this user that nobody answers on is taken over; anything else at the path (a
// live server, a file that is no socket, a symbolic link) is left as it is and refused with one
// line on stderr (status 1, before "ready"). PATH.lock beside it is held while it serves.
//
// --greet: after each connection to a newly published host service the adapter writes one INFO
// frame (its device type), as the adapter does once it is linked, and again every 200 ms until
// the host has sent it a frame. The macro store outlives the
// connections; --macro-config loads it from a macro JSON file, and --macro-fail-info N answers
// the next N macro info requests with status 0x05. In "normal" mode the adapter's Joy-Con 2 side
// also keeps its state across host runs; --announce makes it write one INFO frame as soon as it
// has subscribed; the --jc2-* options refuse (status 0x05) or leave unanswered the named
// sub-commands, store legacy mapping writes with one byte changed, or echo v7 chunk offsets 96
// bytes off; --jc2-connect-events follows an activation's ACK with JC2_CONNECTED for that side,
// --jc2-burst <n> writes n input-state frames at once (input_state_push in
// zv/testkit/virtual_adapter_jc2.hpp) each time it gets SIGUSR1: the test sends it once the host
// reads the stream, so that the burst cannot overrun the host's wait for the acknowledgement
// that switched passthrough on. --control-status answers the control queries
// (status, capabilities, device type, reboot) with that status byte, --control-silent leaves them
// unanswered, --reject-device-type refuses a device-type switch (status 1, no reboot).
// --reply-delay delays every answer of the adapter (in "dfu" mode every SMP reply) by that many
// milliseconds. In "dfu" mode it prints "dfu uploads=<n> largest_write=<bytes> requests=<log>" as
// it stops, the log naming the kinds of the SMP requests it received in order, a run of one
// kind as one (smp_request_log: "upload,test,reset").
// --notify-delay makes every notification of a host reach the adapter, and complete, only after
// that many milliseconds, as over a slow radio.
// --legacy adds, in "normal" mode, an adapter with pre-0.7 firmware ("Tarnwise Link",
// C0:FF:EE:00:00:02, device id 0b00ff0102030406).
// --thermometer adds, in "normal" mode, a BLE health thermometer beside the adapter ("Thermo",
// C0:FF:EE:00:00:42; zv/testkit/virtual_gatt_device.hpp) whose intermediate temperature is
// notified every 100 ms (or the given milliseconds) while a central subscribes to it.
// --identity makes the adapter, once it has joined a host, push what it is: its device id
// (device-id-write-req, 0x11) and its firmware (image-ver-write-req, 0x12, three bytes) when
// named, then the device type it runs as (device-type-info-write-req, 0x13; kbm unless named);
// as with --greet, again every 200 ms until the host has sent it a frame. Each part is optional.
// --dfu-switch answers the host's DFU request: "ok" acknowledges it and asks to reboot for
// firmware update, then leaves the host once approved; "refuse:<status>" acknowledges it with
// that status; "reason:<n>" asks to reboot with reason n instead (1 session key, 2 device type).
// --handshake-fault plays the adapter (as the peripheral that `ble handshake` connects to) with
// one fault, and may be given again for another: "key-echo" (SESSION_KEY_WRITE_ACK echoes
// another key), "short-ack" (that ACK has 8 payload bytes), "no-reply" (nothing answers the
// handshake), "reboot-first" (REBOOT_REQ without the ACK), "type-write-refused" and
// "type-read-refused" (the device-type write or read answered with status 1),
// "unknown-protocol" (a handshake service without control or session-key characteristics).
// In "dfu" mode the update server plays MCUboot's as it is built by default: the last upload
// reply carries no "match"; an upload request whose "off" is not the one it expects is answered
// with the offset it expects; a second slot pending a boot refuses an upload into it and its
// erase with rc 6 (Bad state); a confirmation without a hash is refused (rc 6) while a boot is
// pending, and otherwise confirms the running image (rc 0, also when it is confirmed already).
// The options below give it faults and states.
// --erase-rc answers, in "dfu" mode, an erase with that "rc" (default 0: the second slot is
// emptied; 8, say, for an MCUboot without erase).
// --refuse makes the "dfu" mode's update server refuse one kind of request, and change nothing:
// <step> is state (image state read), upload (every upload request), test, confirm, erase,
// reset or echo; <form> is rc (the legacy {"rc": <code>}) or err (the version 2
// {"err": {"rc": <code>, "group": <the request's group>}}); a <reason> after a fourth colon is
// sent beside as "rsn". For example --refuse test:err:2, or --refuse upload:rc:6:slot locked.
// --mismatch answers the upload's last chunk with "match": false (the image is kept all the
// same).
// A reset boots the image pending in the second slot, as a device's bootloader does: one
// marked for test runs as the active, unconfirmed image, and gives way again at the reset after
// to the image it replaced unless it was confirmed; one marked for good runs for good. The
// second slot is empty after it. --no-boot-on-reset plays a device whose reset leaves the
// slots as they were, the image pending (--boot-on-reset, the default, is taken too).
// --late-reply makes the "dfu" mode's update server answer the upload's last chunk late: its
// reply is held back until an upload request comes again (the host sends the chunk again once
// its wait for the reply ran out), then sent before the reply to that request, which carries no
// "match". "mismatch" makes the held reply say "match": false, "match" makes it say "match":
// true, "end" makes it name the image's end without a "match"; <form>:<code>[:<reason>] (as for
// --refuse, without the step) makes it refuse the chunk. The image stays in the second slot
// either way. For example --late-reply mismatch, or --late-reply err:2.
// --refuse-from makes an upload refusal (--refuse upload:…) spare the requests before that
// offset: the adapter takes the image's start into its second slot, then refuses the rest.
// --malformed makes the "dfu" mode's update server answer one kind of request (<step> as for
// --refuse) with a reply of a shape no clean answer has: the request is served as usual and its
// reply carries <value> as its "rc" (<place> rc), as the "rc" of an "err" beside it (err.rc), as
// an "err" beside it (err), as the whole body in place of the map (body), or as the "match" or
// the "off" of the upload reply that completes the image (match, off; step upload). <step>
// upload@<offset> or upload@last bends only the reply to one upload request, the one at that
// offset or the one that completes the image, whatever the place. <value> is
// one CBOR value: an
// integer from -18446744073709551616 to 18446744073709551615, a float (2.0), true, false, null,
// "text", big:<hex> or -big:<hex> (a bignum, tag 2 or 3 around those bytes), [<value>,...] or
// {<key>:<value>,...}. For example --malformed test:rc:18446744073709551615, --malformed
// upload:err:{group:1}, --malformed upload:match:'"false"', --malformed upload:off:99999, or
// --malformed upload@2320:body:{rc:0}.
// --v2-header sets the protocol version 2 bits (0x08) in the first byte of every SMP reply.
// --ask-again answers the upload request at offset <at> <times> times (default 1) with the
// offset <answer>, and drops what the second slot held from <answer> on: an <answer> equal to
// <at> asks for the same chunk again, a smaller one asks the host to go back (0: to start over).
// It may be given again for another offset, each played on its own: a server that sends the
// upload back now and then. For example --ask-again 320:0, or --ask-again 64:64:100.
// --long-reply makes the reply to <step> (as for --refuse) carry a "pad" byte string of <bytes>
// bytes beside its fields, as in --long-reply upload:5000.
// --smp-silent leaves the requests of <step> (as for --refuse) neither served nor answered;
// upload:<offset> leaves only the upload request at that offset so, upload:last the one that
// would complete the image (its last chunk): the host then waits for that reply.
// --smp-unanswered serves the requests of <step> (as for --refuse) as usual and never sends their
// answer (a test mark is applied, its answer lost).
// --trace-requests prints, in "dfu" mode, one line for each SMP request as it is taken: "smp
// <kind>[ off=<offset> len=<bytes>] from=<ns> t=<ns>", the kind as for --refuse, the offset and
// data bytes of an upload request, and the steady clock's nanoseconds (CLOCK_MONOTONIC, the same
// in every process of the machine) when its first byte arrived and when it was taken whole.
// --staged puts the image of <file> (its bytes as they are) in the second slot from the start,
// its upload verified, not pending; --pending does the same with the slot pending a test boot
// (as a run leaves it whose reset failed, or `ble dfu flash --test` without --reset).
//
// "binding" plays the adapter's binding side (zv/testkit/virtual_adapter_binding.hpp): it joins a
// host that advertises the setup UUID or a relationship UUID it holds, and after an approved DFU
// reboot serves the DFU control channel as a peripheral. Its options:
//   --device-id <16 hex>       its id (default 0a00ff0102030405)
//   --state <file>             its state as one JSON object, rewritten after each change
//   --relationship <uuid>...   relationship UUIDs held from the start
//   --in-dfu <16 hex>          in persistent Peripheral DFU mode from the start, with this session
//   --no-setup                 ignores a host advertising the setup UUID
//   --report-id <16 hex>       names itself with this id instead
//   --malformed-identity       a 7-byte and a 9-byte identity come before the right one
//   --session-key <16 hex>     also joins a host advertising the UUID derived from this key
//   --binding-refuse <cmd>..., --binding-silent <cmd>...   refuse (status 3) or leave unanswered
//   --wrong-item-index, --commit-other-hash, --reboot ack|reject|silent|leave
//   --refuse-dfu, --dfu-reboot-reason <n>, --dfu-control-refuse <cmd>..., --stale-dfu-acks,
//   --dfu-mode <n>, --dfu-other-session, --mapping-status <n>, --silent-mapping
#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>

#include <zv/core/hex.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter.hpp>
#include <zv/testkit/virtual_adapter_binding.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>
#include <zv/testkit/virtual_adapter_jc2.hpp>
#include <zv/testkit/virtual_ble_server.hpp>
#include <zv/testkit/virtual_gatt_device.hpp>
#include <zv/testkit/virtual_joycon.hpp>

namespace {

using DeviceId = std::array<std::uint8_t, 8>;

std::optional<DeviceId> device_id_arg(std::string_view text) {
  auto bytes = zv::core::hex::decode(text);
  if (!bytes || bytes->size() != 8) return std::nullopt;
  DeviceId id{};
  std::copy(bytes->begin(), bytes->end(), id.begin());
  return id;
}

std::optional<std::uint8_t> byte_arg(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// What the adapter says about itself once it has joined a host (--identity).
struct Identity {
  std::optional<DeviceId> device_id;
  std::optional<zv::core::Bytes> firmware;  // major, minor, patch
  zv::ble::DeviceMode mode = zv::ble::DeviceMode::Kbm;
};

// "device=<16 hex>,fw=<a.b.c>,mode=<mode>", each part optional.
std::optional<Identity> identity_arg(std::string_view text) {
  Identity identity;
  for (const auto part : std::views::split(text, ',')) {
    const std::string_view item(part.begin(), part.end());
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const auto key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "device") {
      identity.device_id = device_id_arg(value);
      if (!identity.device_id) return std::nullopt;
    } else if (key == "fw") {
      zv::core::Bytes firmware;
      for (const auto number : std::views::split(value, '.')) {
        auto b = byte_arg(std::string_view(number.begin(), number.end()));
        if (!b) return std::nullopt;
        firmware.push_back(*b);
      }
      if (firmware.size() != 3) return std::nullopt;
      identity.firmware = std::move(firmware);
    } else if (key == "mode") {
      auto mode = zv::ble::DeviceMode::parse(value);
      if (!mode) return std::nullopt;
      identity.mode = *mode;
    } else {
      return std::nullopt;
    }
  }
  return identity;
}

// "ok", "refuse:<status>" or "reason:<n>" into the adapter's answer to a DFU request.
bool dfu_switch_arg(std::string_view text, zv::testkit::VirtualSessionRecords& records) {
  records.dfu_switch = true;
  if (text == "ok") return true;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto value = byte_arg(text.substr(colon + 1));
  if (!value) return false;
  const auto kind = text.substr(0, colon);
  if (kind == "refuse")
    records.dfu_ack_status = *value;
  else if (kind == "reason")
    records.dfu_reboot_reason = *value;
  else
    return false;
  return true;
}

// One named fault of the adapter's handshake.
bool handshake_fault_arg(std::string_view name, zv::testkit::VirtualAdapterConfig& config,
                         zv::testkit::VirtualAdapterFaults& faults) {
  const std::pair<std::string_view, std::function<void()>> named[] = {
      {"key-echo", [&] { faults.corrupt_key_echo = true; }},
      {"short-ack", [&] { faults.short_key_ack = true; }},
      {"no-reply", [&] { faults.drop_replies = std::numeric_limits<int>::max(); }},
      {"reboot-first", [&] { faults.reboot_before_ack = true; }},
      {"type-write-refused", [&] { faults.reject_device_type = true; }},
      {"type-read-refused", [&] { faults.refuse_device_type_read = true; }},
      {"unknown-protocol", [&] { config.protocol = zv::testkit::VirtualAdapterConfig::Protocol::Unknown; }},
  };
  for (const auto& [fault, apply] : named)
    if (fault == name) {
      apply();
      return true;
    }
  return false;
}

// Connects a new adapter central whenever a host has published its service, and lets it go
// when the host stops.
class HostWatch {
 public:
  HostWatch(asio::io_context& io, std::shared_ptr<zv::testkit::FakeGattServer> gatt,
            std::shared_ptr<zv::testkit::VirtualMacroServer> macros, bool greet,
            std::shared_ptr<zv::testkit::VirtualJc2Server> jc2, bool announce)
      : timer_(io),
        gatt_(std::move(gatt)),
        macros_(std::move(macros)),
        greet_(greet),
        jc2_(std::move(jc2)),
        announce_(announce) {}
  void start() {
    timer_.expires_after(std::chrono::milliseconds(20));
    timer_.async_wait([this](std::error_code ec) {
      if (ec) return;
      check();
      start();
    });
  }
  void stop() { timer_.cancel(); }
  // n input-state frames at once to the joined host, as a Joy-Con 2 stream faster than its reader.
  void burst(std::size_t n) {
    if (!host_) return;
    for (std::size_t k = 0; k < n; ++k)
      gatt_->central_write(zv::ble::constants::info_rx_char_uuid(),
                           *zv::ble::ondrel::encode_info_frame(zv::protocol::ondrel_info::JC2_INPUT_STATE,
                                                               zv::testkit::input_state_push(k)));
  }
  // Faults every newly joined host run answers with.
  void set_faults(const zv::testkit::VirtualHostFaults& faults) { faults_ = faults; }
  // The records every newly joined host run answers with (the DFU switch).
  void set_records(const zv::testkit::VirtualSessionRecords& records) { records_ = records; }
  // What the adapter pushes about itself on joining a host, and the mode it joins in.
  void set_identity(const Identity& identity) { identity_ = identity; }

 private:
  void check() {
    // What the host run sent since the last look is printed before that run may be let go.
    print_new();
    // Like the adapter, it connects once the host advertises.
    const bool published = gatt_->published() && gatt_->advertising().has_value();
    // A host that stopped and published again between two looks is a new run: join it anew.
    const auto run = gatt_->publications();
    if (published && host_ && run != joined_run_) host_.reset();
    if (published && !host_) {
      joined_run_ = run;
      const zv::ble::DeviceMode mode = identity_ ? identity_->mode : zv::ble::DeviceMode{zv::ble::DeviceMode::Kbm};
      host_ = std::make_shared<zv::testkit::VirtualAdapterHost>(gatt_, timer_.get_executor(), mode, jc2_);
      host_->share_macros(macros_);
      host_->announce_on_connect(announce_);
      host_->faults() = faults_;
      host_->records() = records_;
      host_->connect();
      looks_since_greeting_ = 0;
      if (greets()) greet();
    } else if (!published && host_) {
      host_.reset();
    } else if (host_ && greets() && host_->info_frames_received() == 0 && ++looks_since_greeting_ >= 10) {
      // A host that took its receiver only after the first greeting has not seen it: greet
      // again every 200 ms until it has said something.
      looks_since_greeting_ = 0;
      greet();
    }
  }

  bool greets() const { return greet_ || identity_.has_value(); }
  void greet() {
    namespace oi = zv::protocol::ondrel_info;
    auto write = [this](std::uint8_t type, const zv::core::Bytes& payload) {
      gatt_->central_write(zv::ble::constants::info_rx_char_uuid(), *zv::ble::ondrel::encode_info_frame(type, payload));
    };
    if (greet_) write(zv::ble::ondrel::DEVICE_TYPE_READ_ACK, zv::core::Bytes{1});
    if (!identity_) return;
    if (identity_->device_id)
      write(oi::DEVICE_ID_WRITE_REQ, zv::core::Bytes(identity_->device_id->begin(), identity_->device_id->end()));
    if (identity_->firmware) write(oi::IMAGE_VER_WRITE_REQ, *identity_->firmware);
    write(oi::DEVICE_TYPE_INFO_WRITE_REQ,
          oi::DeviceTypeInfoWriteReq{.device_type = zv::ble::device_mode_wire(host_->mode())}.to_bytes());
  }

  // Only what came since the last look is taken from the host: a long run of reports costs the
  // same per report at its end as at its start.
  void print_new() {
    if (!host_) return;
    const auto received = host_->take_received();
    for (const auto& report : received.reports) std::printf("hid %s\n", zv::core::hex::encode(report).c_str());
    for (const auto& frame : received.info_frames) std::printf("info %s\n", zv::core::hex::encode(frame).c_str());
    std::fflush(stdout);
  }

  asio::steady_timer timer_;
  std::shared_ptr<zv::testkit::FakeGattServer> gatt_;
  std::shared_ptr<zv::testkit::VirtualAdapterHost> host_;
  std::shared_ptr<zv::testkit::VirtualMacroServer> macros_;
  bool greet_ = false;
  std::shared_ptr<zv::testkit::VirtualJc2Server> jc2_;
  bool announce_ = false;
  zv::testkit::VirtualHostFaults faults_;
  zv::testkit::VirtualSessionRecords records_;
  std::optional<Identity> identity_;
  std::uint64_t joined_run_ = 0;
  int looks_since_greeting_ = 0;
};

// One --trace-requests line, out at once: a test waits for it.
void print_smp_request(const zv::testkit::SmpRequestSeen& seen) {
  const auto line = zv::testkit::smp_trace_line(seen, std::chrono::steady_clock::now());
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int usage() {
  std::fputs(
      "usage: zv_virtual_adapter <socket path> [--mode normal|dfu|joycon|binding] [--greet] [--announce] "
      "[--macro-config FILE] [--macro-fail-info N] [--jc2-refuse <sub>] [--jc2-silent <sub>] "
      "[--jc2-alter-writes] [--jc2-max-chunk <n>] [--jc2-shift-chunks] [--jc2-connect-events] [--jc2-burst <n>] "
      "[--control-status <n>] [--control-silent] [--reject-device-type] [--reply-delay <ms>] [--notify-delay <ms>] "
      "[--legacy] [--thermometer [<ms>]] [--identity device=<16 hex>,fw=<a.b.c>,mode=<mode>] "
      "[--dfu-switch ok|refuse:<status>|reason:<n>] "
      "[--handshake-fault key-echo|short-ack|no-reply|reboot-first|type-write-refused|type-read-refused|"
      "unknown-protocol] [--erase-rc <n>] [--refuse <step>:rc|err:<code>[:<reason>]] [--mismatch] "
      "[--no-boot-on-reset] "
      "[--late-reply mismatch|match|end|<form>:<code>[:<reason>]] [--refuse-from <offset>] "
      "[--malformed <step>:<place>:<value>] [--v2-header] [--ask-again <at>:<answer>[:<times>]]... "
      "[--long-reply <step>:<bytes>] [--smp-silent <step>|upload:<offset>|upload:last] [--smp-unanswered <step>] "
      "[--staged <file>] "
      "[--pending <file>] [--trace-requests] "
      "(binding mode: see the source)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string mode = "normal";
  bool greet = false;
  bool announce = false;
  bool legacy = false;
  bool trace_requests = false;
  std::optional<std::chrono::milliseconds> thermometer;
  auto macros = std::make_shared<zv::testkit::VirtualMacroServer>();
  zv::testkit::VirtualJc2Config jc2;
  std::size_t jc2_burst = 0;
  zv::testkit::VirtualBindingFaults binding;
  std::array<std::uint8_t, 8> device_id{0x0a, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05};
  std::string state_file;
  std::vector<zv::core::Uuid> relationships;
  std::optional<std::array<std::uint8_t, 8>> in_dfu;
  zv::testkit::VirtualHostFaults host_faults;
  std::chrono::milliseconds notify_delay{0};
  std::optional<Identity> identity;
  zv::testkit::VirtualSessionRecords records;
  zv::testkit::VirtualAdapterConfig adapter_config;
  zv::testkit::VirtualAdapterFaults adapter_faults;
  zv::testkit::VirtualDfuFaults dfu_faults;
  dfu_faults.boot_on_reset = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--mode" && more)
      mode = argv[++i];
    else if (a == "--device-id" && more) {
      auto id = device_id_arg(argv[++i]);
      if (!id) return usage();
      device_id = *id;
    } else if (a == "--report-id" && more) {
      binding.reported_id = device_id_arg(argv[++i]);
      if (!binding.reported_id) return usage();
    } else if (a == "--session-key" && more) {
      binding.session_key = device_id_arg(argv[++i]);
      if (!binding.session_key) return usage();
    } else if (a == "--in-dfu" && more) {
      in_dfu = device_id_arg(argv[++i]);
      if (!in_dfu) return usage();
    } else if (a == "--state" && more)
      state_file = argv[++i];
    else if (a == "--relationship" && more) {
      auto u = zv::core::Uuid::parse(argv[++i]);
      if (!u) return usage();
      relationships.push_back(*u);
    } else if (a == "--no-setup")
      binding.accept_setup = false;
    else if (a == "--malformed-identity")
      binding.malformed_identity = true;
    else if (a == "--binding-refuse" && more)
      binding.refuse_commands.insert(static_cast<std::uint8_t>(std::stoi(argv[++i])));
    else if (a == "--binding-silent" && more)
      binding.silent_commands.insert(static_cast<std::uint8_t>(std::stoi(argv[++i])));
    else if (a == "--wrong-item-index")
      binding.wrong_item_index = true;
    else if (a == "--commit-other-hash")
      binding.commit_other_hash = true;
    else if (a == "--reboot" && more) {
      const std::string_view r = argv[++i];
      using R = zv::testkit::VirtualBindingFaults::Reboot;
      binding.reboot = r == "reject" ? R::reject : r == "silent" ? R::silent : r == "leave" ? R::leave : R::ack;
    } else if (a == "--refuse-dfu")
      binding.refuse_dfu = true;
    else if (a == "--dfu-reboot-reason" && more)
      binding.dfu_reboot_reason = static_cast<std::uint8_t>(std::stoi(argv[++i]));
    else if (a == "--dfu-control-refuse" && more)
      binding.refuse_dfu_control.insert(static_cast<std::uint8_t>(std::stoi(argv[++i])));
    else if (a == "--stale-dfu-acks")
      binding.stale_dfu_acks = true;
    else if (a == "--dfu-mode" && more)
      binding.dfu_mode = static_cast<std::uint8_t>(std::stoi(argv[++i]));
    else if (a == "--dfu-other-session")
      binding.dfu_other_session = true;
    else if (a == "--mapping-status" && more)
      binding.mapping_status = static_cast<std::uint8_t>(std::stoi(argv[++i]));
    else if (a == "--silent-mapping")
      binding.silent_mapping = true;
    else if (a == "--greet")
      greet = true;
    else if (a == "--macro-config" && i + 1 < argc) {
      if (!macros->load_file(argv[++i])) return usage();
    } else if (a == "--macro-fail-info" && i + 1 < argc)
      macros->fail_info(std::atoi(argv[++i]));
    else if (a == "--announce")
      announce = true;
    else if (a == "--jc2-alter-writes")
      jc2.alter_writes = true;
    else if (a == "--jc2-shift-chunks")
      jc2.shift_chunk_echo = true;
    else if (a == "--jc2-connect-events")
      jc2.connect_events = true;
    else if (a == "--jc2-burst" && more)
      jc2_burst = static_cast<std::size_t>(std::stoul(argv[++i]));
    else if (a == "--jc2-max-chunk" && i + 1 < argc)
      jc2.v7_max_chunk = static_cast<std::uint8_t>(std::stoi(argv[++i]));
    else if ((a == "--jc2-refuse" || a == "--jc2-silent") && i + 1 < argc)
      (a == "--jc2-refuse" ? jc2.refuse : jc2.silent).insert(static_cast<std::uint8_t>(std::stoi(argv[++i])));
    else if (a == "--control-status" && i + 1 < argc)
      host_faults.control_status = static_cast<std::uint8_t>(std::stoi(argv[++i]));
    else if (a == "--control-silent")
      host_faults.silent_control = true;
    else if (a == "--legacy")
      legacy = true;
    else if (a == "--thermometer") {
      thermometer = std::chrono::milliseconds(100);
      if (more && argv[i + 1][0] >= '1' && argv[i + 1][0] <= '9')
        thermometer = std::chrono::milliseconds(std::stoi(argv[++i]));
    } else if (a == "--reject-device-type")
      host_faults.reject_device_type = true;
    else if (a == "--reply-delay" && i + 1 < argc)
      host_faults.reply_delay = std::chrono::milliseconds(std::stoi(argv[++i]));
    else if (a == "--notify-delay" && i + 1 < argc)
      notify_delay = std::chrono::milliseconds(std::stoi(argv[++i]));
    else if (a == "--identity" && more) {
      identity = identity_arg(argv[++i]);
      if (!identity) return usage();
    } else if (a == "--dfu-switch" && more) {
      if (!dfu_switch_arg(argv[++i], records)) return usage();
    } else if (a == "--handshake-fault" && more) {
      if (!handshake_fault_arg(argv[++i], adapter_config, adapter_faults)) return usage();
    } else if (a == "--erase-rc" && more) {
      auto rc = byte_arg(argv[++i]);
      if (!rc) return usage();
      dfu_faults.erase_rc = *rc;
    } else if (a == "--refuse" && more) {
      dfu_faults.refuse = zv::testkit::parse_smp_refusal(argv[++i]);
      if (!dfu_faults.refuse) return usage();
    } else if (a == "--mismatch") {
      dfu_faults.mismatch = true;
    } else if (a == "--boot-on-reset" || a == "--no-boot-on-reset") {
      dfu_faults.boot_on_reset = a == "--boot-on-reset";
    } else if (a == "--late-reply" && more) {
      dfu_faults.late_last_reply = zv::testkit::parse_late_reply(argv[++i]);
      if (!dfu_faults.late_last_reply) return usage();
    } else if (a == "--refuse-from" && more) {
      dfu_faults.refuse_upload_from = std::stoull(argv[++i]);
    } else if (a == "--malformed" && more) {
      dfu_faults.malformed = zv::testkit::parse_smp_malformed(argv[++i]);
      if (!dfu_faults.malformed) return usage();
    } else if (a == "--v2-header") {
      dfu_faults.version2_header = true;
    } else if (a == "--ask-again" && more) {
      auto again = zv::testkit::parse_ask_again(argv[++i]);
      if (!again) return usage();
      dfu_faults.ask_again.push_back(*again);
    } else if (a == "--long-reply" && more) {
      dfu_faults.long_reply = zv::testkit::parse_long_reply(argv[++i]);
      if (!dfu_faults.long_reply) return usage();
    } else if (a == "--smp-silent" && more) {
      const std::string_view what = argv[++i];
      dfu_faults.silent = zv::testkit::parse_smp_step(what);
      dfu_faults.silent_upload = zv::testkit::parse_silent_upload(what);
      if (!dfu_faults.silent && !dfu_faults.silent_upload) return usage();
    } else if (a == "--smp-unanswered" && more) {
      dfu_faults.unanswered = zv::testkit::parse_smp_step(argv[++i]);
      if (!dfu_faults.unanswered) return usage();
    } else if (a == "--trace-requests") {
      trace_requests = true;
    } else if ((a == "--staged" || a == "--pending") && more) {
      dfu_faults.staged = zv::testkit::staged_image_from_file(argv[++i], a == "--pending");
      if (!dfu_faults.staged) return usage();
    } else if (!a.starts_with("-") && path.empty())
      path = a;
    else
      return usage();
  }
  if (path.empty() || (mode != "normal" && mode != "dfu" && mode != "joycon" && mode != "binding")) return usage();
  // Whoever started it may stop reading its lines after "ready": it keeps serving all the same.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    asio::io_context io;
    auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
    std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server())->notify_delay = notify_delay;
    std::shared_ptr<zv::platform::ble::BleBackend> served = ble;
    std::shared_ptr<zv::testkit::VirtualBindingAdapter> bound;
    std::shared_ptr<zv::testkit::VirtualDfuAdapter> dfu;
    if (mode == "binding") {
      bound = std::make_shared<zv::testkit::VirtualBindingAdapter>(
          std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server()), io.get_executor(), device_id,
          binding, state_file);
      bound->preload(relationships);
      if (in_dfu) bound->start_in_dfu(*in_dfu);
      ble->add_device(bound);
      bound->start();
    } else if (mode == "dfu") {
      dfu_faults.reply_delay = host_faults.reply_delay;
      dfu = std::make_shared<zv::testkit::VirtualDfuAdapter>("C0:FF:EE:00:00:DF", dfu_faults);
      if (trace_requests) dfu->on_request(print_smp_request);
      ble->add_device(dfu);
    } else if (mode == "joycon") {
      ble->add_device(std::make_shared<zv::testkit::VirtualJoycon2>());
      ble->add_device(std::make_shared<zv::testkit::VirtualCloneJoycon>());
      served = zv::testkit::make_jc2_host_backend(ble, io.get_executor());
    } else {
      ble->add_device(std::make_shared<zv::testkit::VirtualAdapter>(adapter_config, adapter_faults));
      if (legacy) {
        zv::testkit::VirtualAdapterConfig old_firmware;
        old_firmware.protocol = zv::testkit::VirtualAdapterConfig::Protocol::Legacy;
        old_firmware.address = "C0:FF:EE:00:00:02";
        old_firmware.device_id = {0x0b, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04, 0x06};
        old_firmware.firmware_version = {'0', '.', '6', '.', '1'};
        ble->add_device(std::make_shared<zv::testkit::VirtualAdapter>(old_firmware));
      }
      if (thermometer)
        ble->add_device(
            std::make_shared<zv::testkit::VirtualGattDevice>(zv::testkit::thermometer_config(*thermometer)));
    }
    zv::testkit::VirtualBleServer server(io.get_executor(), served, path);
    HostWatch host(io, std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server()), macros, greet,
                   std::make_shared<zv::testkit::VirtualJc2Server>(jc2), announce);
    host.set_faults(host_faults);
    host.set_records(records);
    if (identity) host.set_identity(*identity);
    if (mode == "normal") host.start();
    asio::signal_set burst_signal(io, SIGUSR1);
    std::function<void(std::error_code, int)> on_burst = [&](std::error_code ec, int) {
      if (ec) return;
      host.burst(jc2_burst);
      burst_signal.async_wait(on_burst);
    };
    if (jc2_burst > 0) burst_signal.async_wait(on_burst);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) {
      host.stop();
      burst_signal.cancel();
      if (bound) bound->stop();
      server.stop();
      io.stop();
    });
    std::puts("ready");
    std::fflush(stdout);
    io.run();
    if (dfu)
      std::printf("dfu uploads=%d largest_write=%zu requests=%s\n", dfu->uploads(), dfu->largest_write(),
                  zv::testkit::smp_request_log(dfu->requests()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zv_virtual_adapter: %s\n", e.what());
    return 1;
  }
  return 0;
}
