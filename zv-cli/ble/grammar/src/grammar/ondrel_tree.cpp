#include <zv/cli/ble/grammar/ondrel_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

#include "read_level.hpp"

namespace zv::cli::commands::ble {

using namespace zv::cli::grammar_kit;

namespace {

OndrelBindingConnectArgs read_binding_connect(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"), .wait = r.get<std::uint64_t>("wait")};
}
OndrelDfuControlArgs read_dfu_control(Reader& r) {
  return {.target = r.get<OptText>("target"), .wait = r.get<std::uint64_t>("wait")};
}

std::optional<BleOndrelCommand> read_ondrel(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "binding-list") return OndrelBindingList{};
  if (n == "bind-account") return OndrelBindAccount{read_binding_connect(r)};
  if (n == "sync-account") return OndrelSyncAccount{read_binding_connect(r)};
  if (n == "unbind-account")
    return OndrelUnbindAccount{{.device_id = r.get<std::string>("device_id"),
                                .yes = r.get<bool>("yes"),
                                .wait = r.get<std::uint64_t>("wait")}};
  if (n == "factory-reset")
    return OndrelFactoryReset{{.device_id = r.get<OptText>("device_id"),
                               .yes = r.get<bool>("yes"),
                               .request_id = r.get<OptText>("request_id"),
                               .wait = r.get<std::uint64_t>("wait")}};
  if (n == "serve-account")
    return OndrelServeAccount{{.device_id = r.get<std::string>("device_id"),
                               .wait = r.get<std::uint64_t>("wait"),
                               .duration = r.get<std::uint64_t>("duration")}};
  if (n == "enter-dfu")
    return OndrelEnterDfu{{.device_id = r.get<std::string>("device_id"),
                           .file = r.get<std::string>("file"),
                           .wait = r.get<std::uint64_t>("wait"),
                           .verify_wait = r.get<std::uint64_t>("verify_wait")}};
  if (n == "dfu-status") return OndrelDfuStatus{read_dfu_control(r)};
  if (n == "dfu-confirm-image") return OndrelDfuConfirmImage{read_dfu_control(r)};
  if (n == "dfu-reboot") return OndrelDfuReboot{read_dfu_control(r)};
  if (n == "dfu-exit")
    return OndrelDfuExit{{.target = r.get<OptText>("target"),
                          .outcome = r.get<std::string>("outcome"),
                          .wait = r.get<std::uint64_t>("wait")}};
  if (n == "send-command")
    return OndrelSendCommand{{.device_id = r.get<OptText>("device_id"),
                              .session_key = r.get<OptText>("session_key"),
                              .ty = r.get<std::string>("ty"),
                              .payload = r.get<OptText>("payload"),
                              .wait = r.get<std::uint64_t>("wait")}};
  if (n == "send-mapping")
    return OndrelSendMapping{{.device_id = r.get<OptText>("device_id"),
                              .session_key = r.get<OptText>("session_key"),
                              .fields = r.get<std::vector<std::string>>("fields"),
                              .file = r.get<OptText>("file"),
                              .wait = r.get<std::uint64_t>("wait"),
                              .ack_timeout = r.get<std::uint64_t>("ack_timeout")}};
  return std::nullopt;
}

}  // namespace

Command add_ble_ondrel_subcommands(Command ondrel) {
  const char* required_id_help = "Ondrel hardware Device ID (16 hexadecimal characters)";
  const char* expected_id_help = "Expected Ondrel hardware Device ID. If omitted, use the ID reported over BLE";
  const char* setup_wait_help = "Seconds to wait. A bound Ondrel enables setup after 60 seconds";
  const char* target_help = "BLE target name, address, or saved Ondrel Device ID";
  const char* ack_wait_help = "Seconds to find the Ondrel and wait for its ACK";
  auto connect_args = [&](Command c) {
    return grouped("OndrelBindingConnectArgs", std::move(c)
                                                   .arg(device_id_opt().help(expected_id_help))
                                                   .arg(u64_opt("wait", "120").help(setup_wait_help)));
  };
  auto control_args = [&](Command c) {
    return grouped("OndrelDfuControlArgs",
                   std::move(c).arg(target_pos().help(target_help)).arg(u64_opt("wait", "15").help(ack_wait_help)));
  };
  return std::move(ondrel)
      .subcommand(sub("binding-list", "List Ondrel relationships owned by the logged-in account"))
      .subcommand(connect_args(sub(
          "bind-account", "Bind a nearby Ondrel through the fixed setup UUID, apply the cloud snapshot, then reboot it")))
      .subcommand(
          connect_args(sub("sync-account", "Reconcile a nearby Ondrel with the authoritative cloud snapshot")))
      .subcommand(grouped("OndrelBindingMutationArgs",
                          sub("unbind-account", "Remove this account's relationship and synchronize the Ondrel")
                              .arg(device_id_opt().required(true).help(required_id_help))
                              .arg(Arg::flag("yes").short_name('y').help("Confirm the account relationship removal"))
                              .arg(u64_opt("wait", "120").help("Seconds to wait for BLE reconciliation"))))
      .subcommand(grouped(
          "OndrelFactoryResetArgs",
          sub("factory-reset",
              "Clear every relationship. Any logged-in user physically near the Ondrel may do this")
              .arg(device_id_opt().help(expected_id_help))
              .arg(Arg::flag("yes").short_name('y').help("Confirm that every Ondrel relationship will be cleared"))
              .arg(Arg::option("request_id")
                       .help("Idempotency UUID. Reuse the same value when retrying after a lost response"))
              .arg(u64_opt("wait", "120").help(setup_wait_help))))
      .subcommand(grouped(
          "OndrelServeArgs",
          sub("serve-account", "Advertise this account's relationship UUID and authorize one runtime session")
              .arg(device_id_opt().required(true).help(required_id_help))
              .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel connection"))
              .arg(u64_opt("duration", "0").help("Stop after N seconds once authorized; 0 waits for Ctrl-C"))))
      .subcommand(grouped(
          "OndrelDfuEnterArgs",
          sub("enter-dfu", "Synchronize cloud state, then enter persistent Peripheral DFU mode")
              .arg(device_id_opt().required(true).help(required_id_help))
              .arg(Arg::option("file").required(true).help(
                  "Signed firmware image or DFU package whose version/hash identifies this DFU session"))
              .arg(u64_opt("wait", "45").help("Seconds to wait for the Ondrel's relationship UUID"))
              .arg(u64_opt("verify_wait", "60")
                       .help("Seconds to wait for rebooted Peripheral DFU discovery and dfu-status verification. 0 "
                             "skips verification"))))
      .subcommand(control_args(sub("dfu-status", "Query persistent Peripheral-mode DFU state")))
      .subcommand(control_args(
          sub("dfu-confirm-image", "Confirm the running MCUboot image while remaining in Peripheral mode")))
      .subcommand(control_args(sub("dfu-reboot", "Reboot while remaining in persistent Peripheral mode")))
      .subcommand(grouped("OndrelDfuExitArgs",
                          sub("dfu-exit", "Leave DFU and reboot to Central mode after an explicit outcome")
                              .arg(target_pos().help(target_help))
                              .arg(Arg::option("outcome")
                                       .required(true)
                                       .possible_values({"success", "failed", "aborted"})
                                       .help("Final result: success, failed, or aborted"))
                              .arg(u64_opt("wait", "15").help(ack_wait_help))))
      .subcommand(grouped("OndrelSendCommandArgs",
                          sub("send-command", "Send an arbitrary INFO_TX packet")
                              .arg(device_id_opt())
                              .arg(session_key_opt())
                              .arg(Arg::option("ty").long_name("type").required(true).help(
                                  "Message type byte, e.g. `0x85`"))
                              .arg(Arg::option("payload").help("Optional payload hex"))
                              .arg(u64_opt("wait", "30"))))
      .subcommand(grouped(
          "OndrelSendMappingArgs",
          sub("send-mapping",
              "Attempt the legacy raw JC2 mapping write diagnostic over BLE. DEPRECATED: use `ble jc2 "
              "read-mapping|write-mapping|set-mapping` or the iOS INFO JC2 control path for authoritative BLE "
              "mapping. This command sends the old 0x20 frame and does not represent the production mapping write "
              "path")
              .arg(device_id_opt())
              .arg(session_key_opt())
              .arg(Arg::option("fields")
                       .long_name("field")
                       .value_name("NAME=VALUE")
                       .multiple(true)
                       .help("Set individual mapping field, e.g. --field km_dpad_up=30. May be repeated"))
              .arg(Arg::option("file").path().help(
                  "Write a full mapping JSON file (partial JSON is merged onto current cache)"))
              .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel to connect before sending"))
              .arg(u64_opt("ack_timeout", "10").help("Seconds to wait for Jc2MappingWriteAck (0xA0) after sending"))));
}

std::expected<BleOndrelCommand, ReadError> read_ble_ondrel(const ArgMatches& m) {
  return read_sub<BleOndrelCommand>(m, read_ondrel);
}

}  // namespace zv::cli::commands::ble
