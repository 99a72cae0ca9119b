#include <zv/cli/ble/grammar/ondrel_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

namespace {

constexpr const char* ondrel_required_id_help = "Ondrel hardware Device ID (16 hexadecimal characters)";
constexpr const char* ondrel_expected_id_help =
    "Expected Ondrel hardware Device ID. If omitted, use the ID reported over BLE";
constexpr const char* ondrel_setup_wait_help = "Seconds to wait. A bound Ondrel enables setup after 60 seconds";
constexpr const char* ondrel_target_help = "BLE target name, address, or saved Ondrel Device ID";
constexpr const char* ondrel_ack_wait_help = "Seconds to find the Ondrel and wait for its ACK";

}  // namespace

Command ondrel_connect_arguments(Command own) {
  return grouped("OndrelBindingConnectArgs", std::move(own)
                                                 .arg(device_id_opt().help(ondrel_expected_id_help))
                                                 .arg(u64_opt("wait", "120").help(ondrel_setup_wait_help)));
}

std::expected<OndrelBindingConnectArgs, ReadError> read_ondrel_connect(const ArgMatches& c) {
  Reader r{c};
  return finish_with(
      r, OndrelBindingConnectArgs{.device_id = r.get<OptText>("device_id"), .wait = r.get<std::uint64_t>("wait")});
}

Command ondrel_unbind_arguments(Command own) {
  return grouped("OndrelBindingMutationArgs",
                 std::move(own)
                     .arg(device_id_opt().required(true).help(ondrel_required_id_help))
                     .arg(Arg::flag("yes").short_name('y').help("Confirm the account relationship removal"))
                     .arg(u64_opt("wait", "120").help("Seconds to wait for BLE reconciliation")));
}

std::expected<OndrelBindingMutationArgs, ReadError> read_ondrel_unbind(const ArgMatches& unbind) {
  Reader r{unbind};
  return finish_with(r, OndrelBindingMutationArgs{.device_id = r.get<std::string>("device_id"),
                                                  .yes = r.get<bool>("yes"),
                                                  .wait = r.get<std::uint64_t>("wait")});
}

Command ondrel_factory_reset_arguments(Command own) {
  return grouped(
      "OndrelFactoryResetArgs",
      std::move(own)
          .arg(device_id_opt().help(ondrel_expected_id_help))
          .arg(Arg::flag("yes").short_name('y').help("Confirm that every Ondrel relationship will be cleared"))
          .arg(Arg::option("request_id")
                   .help("Idempotency UUID. Reuse the same value when retrying after a lost response"))
          .arg(u64_opt("wait", "120").help(ondrel_setup_wait_help)));
}

std::expected<OndrelFactoryResetArgs, ReadError> read_ondrel_factory_reset(const ArgMatches& reset) {
  Reader r{reset};
  return finish_with(r, OndrelFactoryResetArgs{.device_id = r.get<OptText>("device_id"),
                                               .yes = r.get<bool>("yes"),
                                               .request_id = r.get<OptText>("request_id"),
                                               .wait = r.get<std::uint64_t>("wait")});
}

Command ondrel_serve_arguments(Command own) {
  return grouped("OndrelServeArgs",
                 std::move(own)
                     .arg(device_id_opt().required(true).help(ondrel_required_id_help))
                     .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel connection"))
                     .arg(u64_opt("duration", "0").help("Stop after N seconds once authorized; 0 waits for Ctrl-C")));
}

std::expected<OndrelServeArgs, ReadError> read_ondrel_serve(const ArgMatches& serve) {
  Reader r{serve};
  return finish_with(r, OndrelServeArgs{.device_id = r.get<std::string>("device_id"),
                                        .wait = r.get<std::uint64_t>("wait"),
                                        .duration = r.get<std::uint64_t>("duration")});
}

Command ondrel_enter_dfu_arguments(Command own) {
  return grouped("OndrelDfuEnterArgs",
                 std::move(own)
                     .arg(device_id_opt().required(true).help(ondrel_required_id_help))
                     .arg(Arg::option("file").required(true).help(
                         "Signed firmware image or DFU package whose version/hash identifies this DFU session"))
                     .arg(u64_opt("wait", "45").help("Seconds to wait for the Ondrel's relationship UUID"))
                     .arg(u64_opt("verify_wait", "60")
                              .help("Seconds to wait for rebooted Peripheral DFU discovery and dfu-status "
                                    "verification. 0 skips verification")));
}

std::expected<OndrelDfuEnterArgs, ReadError> read_ondrel_enter_dfu(const ArgMatches& enter) {
  Reader r{enter};
  return finish_with(r, OndrelDfuEnterArgs{.device_id = r.get<std::string>("device_id"),
                                           .file = r.get<std::string>("file"),
                                           .wait = r.get<std::uint64_t>("wait"),
                                           .verify_wait = r.get<std::uint64_t>("verify_wait")});
}

Command ondrel_dfu_control_arguments(Command own) {
  return grouped(
      "OndrelDfuControlArgs",
      std::move(own).arg(target_pos().help(ondrel_target_help)).arg(u64_opt("wait", "15").help(ondrel_ack_wait_help)));
}

std::expected<OndrelDfuControlArgs, ReadError> read_ondrel_dfu_control(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, OndrelDfuControlArgs{.target = r.get<OptText>("target"), .wait = r.get<std::uint64_t>("wait")});
}

Command ondrel_dfu_exit_arguments(Command own) {
  return grouped("OndrelDfuExitArgs", std::move(own)
                                          .arg(target_pos().help(ondrel_target_help))
                                          .arg(Arg::option("outcome")
                                                   .required(true)
                                                   .possible_values({"success", "failed", "aborted"})
                                                   .help("Final result: success, failed, or aborted"))
                                          .arg(u64_opt("wait", "15").help(ondrel_ack_wait_help)));
}

std::expected<OndrelDfuExitArgs, ReadError> read_ondrel_dfu_exit(const ArgMatches& exit) {
  Reader r{exit};
  return finish_with(r, OndrelDfuExitArgs{.target = r.get<OptText>("target"),
                                          .outcome = r.get<std::string>("outcome"),
                                          .wait = r.get<std::uint64_t>("wait")});
}

Command ondrel_send_command_arguments(Command own) {
  return grouped("OndrelSendCommandArgs",
                 std::move(own)
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(Arg::option("ty").long_name("type").required(true).help("Message type byte, e.g. `0x85`"))
                     .arg(Arg::option("payload").help("Optional payload hex"))
                     .arg(u64_opt("wait", "30")));
}

std::expected<OndrelSendCommandArgs, ReadError> read_ondrel_send_command(const ArgMatches& send) {
  Reader r{send};
  return finish_with(r, OndrelSendCommandArgs{.device_id = r.get<OptText>("device_id"),
                                              .session_key = r.get<OptText>("session_key"),
                                              .ty = r.get<std::string>("ty"),
                                              .payload = r.get<OptText>("payload"),
                                              .wait = r.get<std::uint64_t>("wait")});
}

Command ondrel_send_mapping_arguments(Command own) {
  return grouped(
      "OndrelSendMappingArgs",
      std::move(own)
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
          .arg(u64_opt("ack_timeout", "10").help("Seconds to wait for Jc2MappingWriteAck (0xA0) after sending")));
}

std::expected<OndrelSendMappingArgs, ReadError> read_ondrel_send_mapping(const ArgMatches& send) {
  Reader r{send};
  return finish_with(r, OndrelSendMappingArgs{.device_id = r.get<OptText>("device_id"),
                                              .session_key = r.get<OptText>("session_key"),
                                              .fields = r.get<std::vector<std::string>>("fields"),
                                              .file = r.get<OptText>("file"),
                                              .wait = r.get<std::uint64_t>("wait"),
                                              .ack_timeout = r.get<std::uint64_t>("ack_timeout")});
}

}  // namespace zv::cli::commands::ble
