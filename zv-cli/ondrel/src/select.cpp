// Finding the adapter, opening its control client, and the confirmation question.
#include <istream>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ondrel {

namespace out = zv::cli::output;
namespace ue = zv::usb::usb_enumerator;

asio::awaitable<std::expected<std::string, int>> resolve_device_id(platform::usb::Backend& host,
                                                                   const std::optional<std::string>& id,
                                                                   const out::Sink& sink) {
  if (id) co_return *id;
  auto listed = co_await ue::list_ondrel_devices(host);
  if (!listed) {
    out::print_error("USB scan failed: " + listed.error().message());
    co_return std::unexpected(1);
  }
  if (listed->empty()) {
    out::print_error("No Ondrel device found. Make sure it's connected via USB.");
    co_return std::unexpected(1);
  }
  if (listed->size() == 1) {
    auto text = listed->front().id_text();
    sink.print_dim("Auto-detected Ondrel: " + text);
    co_return text;
  }
  out::print_error("Multiple Ondrel devices found. Specify an ID:");
  for (const auto& d : *listed)
    sink.print_dim(fmt::format("  {} ({})", d.id_text(), device_mode_label(d.vendor_id, d.product_id)));
  co_return std::unexpected(1);
}

asio::awaitable<std::expected<OpenClient, int>> open_control_client(platform::usb::Backend& host,
                                                                    const std::optional<std::string>& id,
                                                                    const out::Sink& sink) {
  auto entry = co_await ue::find_usb_device(host, id);
  if (!entry) {
    out::print_error(entry.error());
    co_return std::unexpected(1);
  }
  auto ch = co_await usb::ondrel_usb_channel::OndrelUsbChannel::open(host, *entry);
  if (!ch) {
    out::print_error("Failed to open USB control channel: " + ch.error().message());
    sink.print_dim("Ensure the Ondrel has a vendor-class (0xFF) bulk interface (firmware >= v0.9.0).");
    co_return std::unexpected(4);
  }
  auto client = std::make_shared<device_ondrel::usb_control::UsbControlClient>(*ch);
  co_return OpenClient{*ch, std::move(client)};
}

bool confirm_continue(const out::Sink& sink) {
  std::fputs("Continue? [y/N] ", stderr);
  std::fflush(stderr);
  std::string line;
  const bool got = static_cast<bool>(std::getline(zv::core::standard_input(), line));
  const auto answer = got ? core::trim(line) : std::string_view{};
  if (answer == "y" || answer == "Y") return true;
  sink.print_cyan("Aborted.");
  return false;
}

}  // namespace zv::cli::commands::ondrel
