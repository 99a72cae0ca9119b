#pragma once
// The `ondrel` command family: the adapter over USB (vendor channel and control client) and its
// CDC-ACM log port.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ondrel/grammar/ondrel_tree.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/platform/serial.hpp>
#include <zv/platform/usb.hpp>
#include <zv/usb/ondrel_usb_channel.hpp>
#include <zv/usb/usb_enumerator.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ondrel {

// ---- The subcommands: each gives the process exit status ------------------------------------

// Each finds the adapter on the context's USB host and writes through the context's output.
asio::awaitable<int> run_list(app::Context& ctx);
asio::awaitable<int> run_connect(const Connect& a, app::Context& ctx);
asio::awaitable<int> run_disconnect(const Disconnect& a, app::Context& ctx);
asio::awaitable<int> run_info(const Info& a, app::Context& ctx);
asio::awaitable<int> run_health(const Health& a, app::Context& ctx);
asio::awaitable<int> run_log(const Log& a, app::Context& ctx);
asio::awaitable<int> run_firmware(const Firmware& a, app::Context& ctx);
asio::awaitable<int> run_capture(const Capture& a, app::Context& ctx);
asio::awaitable<int> run_status(const Status& a, app::Context& ctx);
asio::awaitable<int> run_capabilities(const Capabilities& a, app::Context& ctx);
asio::awaitable<int> run_send(const Send& a, app::Context& ctx);
asio::awaitable<int> run_reboot(const Reboot& a, app::Context& ctx);
asio::awaitable<int> run_switch(const Switch& a, app::Context& ctx);
asio::awaitable<int> run_pair(const Pair& a, app::Context& ctx);
asio::awaitable<int> run_session_key(const SessionKey& a, app::Context& ctx);
asio::awaitable<int> run_dfu_prepare(const DfuPrepare& a, app::Context& ctx);
asio::awaitable<int> run_role(const Role& a, app::Context& ctx);
asio::awaitable<int> run_unpair(const Unpair& a, app::Context& ctx);
// Resolves the id, then uploads (dfu_cmd.cpp).
asio::awaitable<int> run_dfu(const Dfu& a, app::Context& ctx);
asio::awaitable<int> run_log_stream(const LogStream& a, app::Context& ctx);

// ---- The adapter a command works on ----------------------------------------------------------

// "nspro" for 0F0D:0092, "xbox360" for 045E:028E, else "kbm".
std::string_view device_mode_label(std::uint16_t vendor_id, std::uint16_t product_id);

// How a command picks its adapter when it names none.
enum class Pick : std::uint8_t {
  single,  // the one attached, named in a dim line; none or several ends the command (status 1)
  first,   // the first attached, found when the channel opens; nothing is said about it
};

class Adapter;
using AdapterBody = std::function<asio::awaitable<int>(Adapter&)>;

// What a command works on inside `with_adapter`: the context's USB host and output, the
// adapter's id (always there for Pick::single; for Pick::first only when given) and, once
// asked for, its control client.
class Adapter {
 public:
  Adapter(platform::usb::Backend& host, const app::output::Sink& sink, std::optional<std::string> id)
      : host_(host), sink_(sink), id_(std::move(id)) {}
  platform::usb::Backend& host() const { return host_; }
  const app::output::Sink& sink() const { return sink_; }
  const std::optional<std::string>& id() const { return id_; }
  // The control client over the adapter's vendor channel, opened on the first call; or the
  // status once the reason is printed (1 not found, 4 not opened). `with_adapter` closes the
  // channel when the body ends.
  asio::awaitable<std::expected<device_ondrel::usb_control::UsbControlClient*, int>> client();

 private:
  friend asio::awaitable<int> with_adapter(app::Context&, const std::optional<std::string>&, const AdapterBody&, Pick);
  platform::usb::Backend& host_;
  const app::output::Sink& sink_;
  std::optional<std::string> id_;
  std::shared_ptr<device_ondrel::usb_control::UsbControlClient> client_;
};

// Picks the adapter on the context's USB host (`id`, else as `pick` says), runs `body` on it and
// closes the channel the body opened, on every path; the status of whichever step ended the
// command.
asio::awaitable<int> with_adapter(app::Context& ctx, const std::optional<std::string>& id, const AdapterBody& body,
                                  Pick pick = Pick::single);

// "Continue? [y/N] " and one line of stdin, asked as every question is (zv::cli::app::ask_answer):
// only "y" or "Y" goes on; otherwise "Aborted.".
asio::awaitable<bool> confirm_continue(const app::output::Sink& out);

// ---- Helpers ---------------------------------------------------------------------------------

std::expected<std::vector<std::uint8_t>, std::string> decode_hex(std::string_view text);
// "[{:>6}] +{:.3}s  ({} bytes) {HEX HEX ...}" on stdout.
void print_report_line(std::uint64_t seq, std::uint64_t secs, std::uint32_t nanos,
                       std::span<const std::uint8_t> report);
enum class LinkState : std::uint8_t { Connected, NotConnected, Unknown };
std::string jc2_connection_label(LinkState left, bool right);
std::vector<std::string> lowercase_patterns(const std::vector<std::string>& patterns);

// The adapter's CDC-ACM ports among `ports`, in their order.
std::vector<platform::serial::SerialPortInfo> filter_cdc_acm_ports(std::vector<platform::serial::SerialPortInfo> ports,
                                                                   const std::optional<std::string>& id);
std::expected<platform::serial::SerialPortInfo, std::string> find_cdc_acm_port(const std::optional<std::string>& id);
// Blocking: copies the port to stdout (only lines holding a pattern, when any) until `stop`,
// byte for byte into a pipe or file, with control characters escaped on a terminal. The byte
// total, or "open {port}: …" / "read: …" ("read: device disconnected" once the port hangs up).
std::expected<std::uint64_t, std::string> stream_cdc_acm_log(const std::string& port,
                                                             const std::vector<std::string>& patterns,
                                                             std::shared_ptr<std::atomic<bool>> stop);

// ---- JSON forms ------------------------------------------------------------------------------

// Fields in their record order, pretty.
std::string serialize_status(const protocol::ondrel_usb::StatusSnapshot& s);
std::string serialize_capabilities(const protocol::ondrel_usb::UsbCapabilities& c);

}  // namespace zv::cli::commands::ondrel
