#pragma once
// The host's side of the adapter's binding link: the host peripheral advertised under a chosen
// service UUID until the adapter connects and names itself, the binding command channel
// (BINDING_CMD_REQ / BINDING_ACK) with the relay of a cloud snapshot and its receipt, the reboot
// asked after binding, and run-time authorization through a relationship UUID.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble_link/target.hpp>
#include <zv/core/uuid.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::api::client {
class ApiClient;
struct ApiError;
}  // namespace zv::api::client
namespace zv::api::endpoints::ondrel_binding {
struct OndrelBindingSnapshot;
}
namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::link {
using PeripheralHandle = zv::ble::peripheral_host::PeripheralHandle;
using InfoReceiver = core::BroadcastReceiver<core::Bytes>;
using api::endpoints::ondrel_binding::OndrelBindingSnapshot;

// INFO messages of the binding link; neither binding message is in the session's catalogue.
using protocol::ondrel_info::DEVICE_ID_WRITE_REQ;
using protocol::ondrel_info::ONDREL_REBOOT_ACK;
using protocol::ondrel_info::ONDREL_REBOOT_REQ;
inline constexpr std::uint8_t BINDING_CMD_REQ = protocol::ondrel_binding::binding_cmd_req;
inline constexpr std::uint8_t BINDING_ACK = protocol::ondrel_binding::binding_ack;
// Binding commands.
inline constexpr std::uint8_t SNAPSHOT_BEGIN = protocol::ondrel_binding::snapshot_begin;
inline constexpr std::uint8_t SNAPSHOT_ITEM = protocol::ondrel_binding::snapshot_item;
inline constexpr std::uint8_t SNAPSHOT_COMMIT = protocol::ondrel_binding::snapshot_commit;
inline constexpr std::uint8_t SESSION_ACCEPT = protocol::ondrel_binding::session_accept;
inline constexpr std::uint8_t SESSION_REJECT = protocol::ondrel_binding::session_reject;

// Every binding acknowledgement wait, never retried; the reboot wait after binding.
inline constexpr std::chrono::seconds binding_ack_timeout{5};
inline constexpr std::chrono::seconds reboot_wait{5};

// A wait typed in seconds, held below what the clock's type can count (2^40 s is forever here).
inline std::chrono::seconds seconds_bound(std::uint64_t seconds) {
  return std::chrono::seconds(
      static_cast<std::int64_t>(seconds < (std::uint64_t{1} << 40) ? seconds : std::uint64_t{1} << 40));
}

// A fresh random (version 4) UUID.
core::Uuid random_uuid_v4();
// AC7FA82C-ACC0-4DC1-BACC-50524F445243: advertised to reach an adapter without a relationship.
core::Uuid setup_uuid();

// The token as stored; for no token or one of blanks only, the store's word for it
// ("Not logged in. Run: zentravoke login", or that the keyring holding it is locked).
CmdResult<std::string> require_login_token(app::config::ConfigStore& store);
// What the flows that other commands share (authorization, the session's bind flow) use of the
// program: the Bluetooth stack, the configuration with the login, and the cloud client of the
// environment in force (made on first use; null after its error line).
struct BindingServices {
  BackendPtr backend;
  app::config::ConfigStore* store = nullptr;
  std::function<api::client::ApiClient*()> cloud;
};
// The services of a command's context.
BindingServices services_of(app::Context& ctx);

// The cloud client, or an error when the base URL in force cannot be used.
CmdResult<api::client::ApiClient*> cloud_client(app::Context& ctx);
CmdResult<api::client::ApiClient*> cloud_client(const BindingServices& services);
// An ApiError's message, with the server's control characters escaped.
CmdError cloud_error(const api::client::ApiError& e);

// "Stop `zentravoke ble daemon` before Ondrel binding operations" while a daemon answers; the
// client's error when a daemon process exists but does not.
asio::awaitable<CmdResult<void>> ensure_ble_daemon_stopped();

// The setup link's host peripheral: "Zentravoke-CLI", a zero key, the expected id (else zero),
// kbm with firmware 0.14.0, advertising `service` as given.
CmdResult<zv::ble::peripheral::PeripheralConfig> setup_peripheral_config(
    const core::Uuid& service, const std::optional<std::string>& expected_device_id);

// The opened link, owned by the caller from then on.
struct OndrelLink {
  PeripheralHandle peripheral;
  InfoReceiver info_rx;   // created right after the start, so that no frame is missed
  std::string device_id;  // 16 lower-case hexadecimal digits, as the adapter reported it
};

// Advertises `service` and waits `wait_seconds` for the adapter's device-id-write-req (8 bytes);
// an expected id is compared in canonical form. On failure the peripheral is stopped again.
asio::awaitable<CmdResult<OndrelLink>> wait_for_ondrel_identity(BackendPtr backend, core::Uuid service,
                                                                std::optional<std::string> expected_device_id,
                                                                std::uint64_t wait_seconds, bool json);

// What a one-shot command does over an opened link; the link's peripheral is stopped on every
// path once it ends, as hold_host stops a host peripheral.
using LinkBody = std::function<asio::awaitable<CmdResult<void>>(OndrelLink&)>;
asio::awaitable<CmdResult<void>> hold_link(OndrelLink link, const LinkBody& body,
                                           FailedStop failed_stop = FailedStop::fails);

enum class RebootOutcome : std::uint8_t { ack, disconnect, not_confirmed };
std::string_view name(RebootOutcome outcome);

// ondrel-reboot-req, then the first of its ACK and the adapter leaving INFO_TX within 5 s.
// Leaves the peripheral running.
asio::awaitable<CmdResult<RebootOutcome>> request_post_bind_reboot(const PeripheralHandle& peripheral,
                                                                   InfoReceiver& info_rx, bool json);

// One binding command and its BINDING_ACK (status 0): the data after the status and echo.
asio::awaitable<CmdResult<core::Bytes>> send_binding_command(const PeripheralHandle& peripheral, InfoReceiver& info_rx,
                                                             std::uint8_t command, core::Bytes body);
// The checks, then SNAPSHOT_BEGIN, one SNAPSHOT_ITEM per UUID in ascending order, SNAPSHOT_COMMIT.
asio::awaitable<CmdResult<void>> relay_binding_snapshot(const PeripheralHandle& peripheral, InfoReceiver& info_rx,
                                                        const OndrelBindingSnapshot& snapshot);
// POST /ondrel-binding/sync-confirm with the relayed snapshot's values; `success` must be true.
asio::awaitable<CmdResult<void>> confirm_snapshot_receipt(const api::client::ApiClient& client, std::string token,
                                                          const OndrelBindingSnapshot& snapshot);

// A bound adapter's running link, its session accepted.
struct RuntimeAuthorization {
  PeripheralHandle peripheral;
  std::string device_id;          // the binding's, as the cloud gave it
  std::string relationship_uuid;  // the binding's `binding_uuid` text
  std::uint64_t revision = 0;     // of the relayed snapshot
};

// Picks the account's binding (of `device_id`, or the only one), advertises its relationship
// UUID, relays the cloud's current snapshot and accepts the session; a cloud that no longer names
// the relationship gets SESSION_REJECT. With `allow_unbound` no login, no binding and several
// bindings without an id give none instead of an error.
asio::awaitable<CmdResult<std::optional<RuntimeAuthorization>>> connect_by_relationship_uuid(
    BindingServices services, std::optional<std::string> device_id, std::uint64_t wait_seconds, bool json,
    bool allow_unbound);
asio::awaitable<CmdResult<std::optional<RuntimeAuthorization>>> connect_by_relationship_uuid(
    app::Context& ctx, std::optional<std::string> device_id, std::uint64_t wait_seconds, bool json, bool allow_unbound);

// Over a link opened under the relationship UUID: the cloud's current snapshot fetched, relayed
// and its receipt confirmed, then SESSION_ACCEPT; a cloud that no longer names the relationship
// gets SESSION_REJECT instead. Gives the relayed revision. `progress`, when set, gets a line
// before each step (enter-dfu shows them). The caller stops the peripheral after a failure.
asio::awaitable<CmdResult<std::uint64_t>> authorize_session(OndrelLink& link, const api::client::ApiClient& client,
                                                            const std::string& token,
                                                            const std::string& relationship_uuid,
                                                            const std::function<void(std::string)>& progress);

// "Timed out waiting for Ondrel message 0x<type>".
CmdError message_timeout_error(std::uint8_t type);
// "Connected Ondrel is <got>, expected <want>".
CmdError identity_mismatch_error(std::string_view got, std::string_view want);

// The failure of a wait for the INFO message `type`: message_timeout_error, "channel closed",
// or the text of a request that could not be sent.
CmdError info_wait_error(const zv::device_ondrel::OndrelDeviceError& error, std::uint8_t type);

}  // namespace zv::cli::commands::ble::link
