#pragma once

// The subcommands below `ble` and the records a parsed `ble` line becomes.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/jc2/jc2_tree.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

// ---- device access -------------------------------------------------------

struct ScanArgs {
  std::uint64_t timeout = 10;
  bool all = false;
};
struct InfoArgs {
  OptText target;
  std::uint64_t timeout = 10;
};
struct DeviceInfoArgs {
  OptText target;
};
// `ble connect` and `ble disconnect`.
struct IdArgs {
  OptText target;
};
struct ReadArgs {
  OptText target;
  std::string service;
  std::string char_;  // the characteristic UUID (`--char`)
};
struct MonitorArgs {
  OptText target;
  std::string service;
  std::string char_;
};
struct WriteArgs {
  OptText target;
  std::string service;
  std::string char_;
  std::string hex;
  bool no_response = false;
};

// ---- handshake and session -----------------------------------------------

struct HandshakeArgs {
  OptText target;
  OptText phone;
  OptText user_id;
  bool zero_key = false;
  OptText raw_hex;
  bool use_login = false;
  OptText device_type;
  bool debug = false;
  bool session = false;
  OptText session_log;
  OptText batch;
};

enum class SessionProtocol : std::uint8_t { auto_, latest, dfu, legacy };
// The command-line word of each value, in declaration order.
std::string_view name(SessionProtocol p);
// The words of every value, in declaration order.
std::vector<std::string> protocol_possible_values();
// The value named exactly by `word`, else nothing.
std::optional<SessionProtocol> parse_session_protocol(std::string_view word);

struct SessionArgs {
  OptText device_id;
  OptText session_key;
  OptText batch;
  OptText session_log;
  bool tui = false;
  SessionProtocol protocol = SessionProtocol::auto_;
  std::uint64_t account_wait = 30;
  bool new_ondrel = false;
  bool yes = false;
  bool auto_handshake = false;
  std::optional<std::uint64_t> wait_connect;
  bool voice_test_only = false;
};

// ---- bind, mode, control --------------------------------------------------

struct BindList {};
struct BindShow {
  OptText device_id;
};
struct BindRemove {
  OptText device_id;
};
struct BindPath {};
using BleBindCommand = std::variant<BindList, BindShow, BindRemove, BindPath>;

struct ModeSetArgs {
  std::string mode;
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 45;
  bool debug = false;
};
using BleModeCommand = std::variant<ModeSetArgs>;

struct ControlWaitArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 45;
};
struct ControlRebootArgs {
  OptText device_id;
  OptText session_key;
  std::uint8_t delay = 0;
  std::uint64_t wait = 45;
};
struct ControlStatus {
  ControlWaitArgs args;
};
struct ControlCapabilities {
  ControlWaitArgs args;
};
struct ControlMode {
  ControlWaitArgs args;
};
struct ControlReboot {
  ControlRebootArgs args;
};
using BleControlCommand = std::variant<ControlStatus, ControlCapabilities, ControlMode, ControlReboot>;

// ---- dfu and log -----------------------------------------------------------

struct DfuImageInfo {
  std::string file;
};
struct DfuState {
  OptText target;
};
struct DfuEcho {
  OptText target;
  std::string message = "hello";
};
struct DfuErase {
  OptText target;
};
struct DfuConfirm {
  OptText target;
};
struct DfuReset {
  OptText target;
};
struct DfuFlashArgs {
  std::string file;
  OptText target;
  std::uint64_t wait = 10;
  bool test = false;
  bool confirm = false;
  bool reset = false;
};
using BleDfuCommand = std::variant<DfuImageInfo, DfuState, DfuEcho, DfuErase, DfuConfirm, DfuReset, DfuFlashArgs>;

struct LogPath {};
struct LogTail {
  std::uint64_t lines = 50;
  bool follow = false;
};
struct LogClear {};
using BleLogCommand = std::variant<LogPath, LogTail, LogClear>;

// ---- daemon, events, peripheral -------------------------------------------

inline constexpr std::string_view default_local_name = "Zentravoke-CLI";

struct DaemonStartArgs {
  bool foreground = false;
  bool no_auto_reconnect = false;
  OptText device_id;
  OptText session_key;
  std::string local_name = std::string(default_local_name);
};
struct DaemonStop {};
struct DaemonStatus {};
struct DaemonSocketPath {};
using BleDaemonCommand = std::variant<DaemonStartArgs, DaemonStop, DaemonStatus, DaemonSocketPath>;

// The words after the program name that start the daemon in the foreground
// with the same record; the background start runs the program with them.
std::vector<std::string> daemon_child_words(const DaemonStartArgs& a);

struct EventsArgs {
  OptText filter;
  std::uint64_t count = 0;
};

struct PeripheralStartArgs {
  OptText device_id;
  OptText session_key;
  std::string name = std::string(default_local_name);
  std::uint64_t timeout = 0;
};
struct PeripheralUuid {
  std::string session_key;
};
using PeripheralCommand = std::variant<PeripheralStartArgs, PeripheralUuid>;

// ---- ondrel ------------------------------------------------------------------

struct OndrelBindingConnectArgs {
  OptText device_id;
  std::uint64_t wait = 120;
};
struct OndrelBindingMutationArgs {
  std::string device_id;
  bool yes = false;
  std::uint64_t wait = 120;
};
struct OndrelFactoryResetArgs {
  OptText device_id;
  bool yes = false;
  OptText request_id;
  std::uint64_t wait = 120;
};
struct OndrelServeArgs {
  std::string device_id;
  std::uint64_t wait = 30;
  std::uint64_t duration = 0;
};
struct OndrelDfuEnterArgs {
  std::string device_id;
  std::string file;
  std::uint64_t wait = 45;
  std::uint64_t verify_wait = 60;
};
struct OndrelDfuControlArgs {
  OptText target;
  std::uint64_t wait = 15;
};
struct OndrelDfuExitArgs {
  OptText target;
  std::string outcome;  // "success", "failed" or "aborted"
  std::uint64_t wait = 15;
};
struct OndrelSendCommandArgs {
  OptText device_id;
  OptText session_key;
  std::string ty;  // the message type byte as typed, e.g. "0x85"
  OptText payload;
  std::uint64_t wait = 30;
};
struct OndrelSendMappingArgs {
  OptText device_id;
  OptText session_key;
  std::vector<std::string> fields;  // NAME=VALUE, as typed, in order
  OptText file;                     // a path, as the system passed it
  std::uint64_t wait = 30;
  std::uint64_t ack_timeout = 10;
};

struct OndrelBindingList {};
struct OndrelBindAccount {
  OndrelBindingConnectArgs args;
};
struct OndrelSyncAccount {
  OndrelBindingConnectArgs args;
};
struct OndrelUnbindAccount {
  OndrelBindingMutationArgs args;
};
struct OndrelFactoryReset {
  OndrelFactoryResetArgs args;
};
struct OndrelServeAccount {
  OndrelServeArgs args;
};
struct OndrelEnterDfu {
  OndrelDfuEnterArgs args;
};
struct OndrelDfuStatus {
  OndrelDfuControlArgs args;
};
struct OndrelDfuConfirmImage {
  OndrelDfuControlArgs args;
};
struct OndrelDfuReboot {
  OndrelDfuControlArgs args;
};
struct OndrelDfuExit {
  OndrelDfuExitArgs args;
};
struct OndrelSendCommand {
  OndrelSendCommandArgs args;
};
struct OndrelSendMapping {
  OndrelSendMappingArgs args;
};
using BleOndrelCommand =
    std::variant<OndrelBindingList, OndrelBindAccount, OndrelSyncAccount, OndrelUnbindAccount, OndrelFactoryReset,
                 OndrelServeAccount, OndrelEnterDfu, OndrelDfuStatus, OndrelDfuConfirmImage, OndrelDfuReboot,
                 OndrelDfuExit, OndrelSendCommand, OndrelSendMapping>;

// ---- hid -------------------------------------------------------------------

struct HidKbmArgs {
  OptText device_id;
  OptText session_key;
  OptText key;
  OptText modifiers;  // `--mod`
  OptText text;
  OptText mouse_button;
  std::optional<std::int16_t> mouse_dx;
  std::optional<std::int16_t> mouse_dy;
  std::optional<std::int16_t> mouse_scroll;
  std::uint64_t hold = 50;
  std::uint64_t interval = 50;
  std::uint64_t wait = 30;
};
struct HidNsProArgs {
  OptText device_id;
  OptText session_key;
  OptText button;
  std::string dpad = "none";
  std::uint8_t lx = 128, ly = 128, rx = 128, ry = 128;
  std::uint64_t hold = 100;
  std::uint64_t wait = 30;
};
struct HidXboxArgs {
  OptText device_id;
  OptText session_key;
  OptText button;
  std::uint8_t lt = 0, rt = 0;
  std::int16_t lx = 0, ly = 0, rx = 0, ry = 0;
  std::uint64_t hold = 100;
  std::uint64_t wait = 30;
};
struct HidRawArgs {
  OptText device_id;
  std::string mode;
  std::string hex;
  std::uint32_t repeat = 1;
  std::uint64_t interval = 20;
  std::uint64_t wait = 30;
  bool auto_release = false;
};
using BleHidCommand = std::variant<HidKbmArgs, HidNsProArgs, HidXboxArgs, HidRawArgs>;

// ---- macro -----------------------------------------------------------------

struct MacroCommonArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 30;
};
struct MacroSetArgs {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;
  OptText device_id;
  OptText session_key;
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  std::optional<std::uint8_t> deadzone;
  std::optional<std::uint8_t> threshold;
  std::string on = "press";
  std::uint16_t hold_ms = 500;
  bool passthrough = false;
  bool dry_run = false;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct MacroResetArgs {
  OptText device_id;
  OptText session_key;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct MacroFileArgs {
  OptText device_id;
  OptText session_key;
  std::string file;  // a path, as the system passed it
  std::uint64_t wait = 30;
};
struct MacroImportArgs {
  OptText device_id;
  OptText session_key;
  std::string file;
  bool dry_run = false;
  bool readback = false;
  bool merge = false;
  std::uint64_t wait = 30;
};
struct MacroValidateArgs {
  std::string file;
  bool for_device = false;
};
struct MacroGet {
  MacroCommonArgs args;
};
struct MacroList {
  MacroCommonArgs args;
};
struct MacroSet {
  MacroSetArgs args;
};
struct MacroReset {
  MacroResetArgs args;
};
struct MacroExport {
  MacroFileArgs args;
};
struct MacroImport {
  MacroImportArgs args;
};
struct MacroValidate {
  MacroValidateArgs args;
};
struct MacroDiff {
  MacroFileArgs args;
};
struct MacroApply {
  MacroImportArgs args;
};
using BleMacroCommand =
    std::variant<MacroGet, MacroList, MacroSet, MacroReset, MacroExport, MacroImport, MacroValidate, MacroDiff, MacroApply>;

// ---- legacy ------------------------------------------------------------------

struct LegacyRead {
  OptText target;
  std::uint64_t timeout = 5;
};
struct LegacyScan {
  std::uint64_t timeout = 10;
};
using BleLegacyCommand = std::variant<LegacyRead, LegacyScan>;

// ---- the tree ------------------------------------------------------------------

// One alternative per word below `ble`, in help order. Where two words carry
// the same record type, a wrapper keeps the words apart.
struct Connect {
  IdArgs args;
};
struct Disconnect {
  IdArgs args;
};
using BleCommand =
    std::variant<ScanArgs, InfoArgs, HandshakeArgs, SessionArgs, BleBindCommand, BleModeCommand, DeviceInfoArgs,
                 BleControlCommand, Connect, Disconnect, ReadArgs, WriteArgs, MonitorArgs, BleDfuCommand, BleLogCommand,
                 BleDaemonCommand, EventsArgs, PeripheralCommand, BleOndrelCommand, BleHidCommand,
                 jc2::Jc2Command, BleMacroCommand, BleLegacyCommand>;

// Adds the 23 subcommands, requires one, and sets the about text of `ble`.
zv::args::Command build_ble_tree(zv::args::Command ble);
std::expected<BleCommand, zv::args::ReadError> read_ble_tree(const zv::args::ArgMatches& ble);

// Subtrees, each added to the command so named; also used where another tree
// carries the same commands.
zv::args::Command add_ble_hid_subcommands(zv::args::Command hid);
std::expected<BleHidCommand, zv::args::ReadError> read_ble_hid(const zv::args::ArgMatches& hid);
zv::args::Command add_ble_macro_subcommands(zv::args::Command macro);
std::expected<BleMacroCommand, zv::args::ReadError> read_ble_macro(const zv::args::ArgMatches& macro);
zv::args::Command add_ble_ondrel_subcommands(zv::args::Command ondrel);
std::expected<BleOndrelCommand, zv::args::ReadError> read_ble_ondrel(const zv::args::ArgMatches& ondrel);

// The options of `ble control status|capabilities|mode`.
zv::args::Command add_control_wait_args(zv::args::Command c);
ControlWaitArgs read_control_wait_args(zv::args::Reader& r);

}  // namespace zv::cli::commands::ble
