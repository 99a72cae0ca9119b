// The adapter a command works on (found, its control client opened and closed again), and the
// confirmation question.
#include <fmt/format.h>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/app/prompt.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ondrel {

namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
namespace ue = zv::usb::usb_enumerator;

namespace {

// The id to use: the given one unchanged, else the single attached adapter's; or the status.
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
    sink.print_dim("Auto-detected Ondrel: " + zv::core::escape_controls(text));
    co_return text;
  }
  out::print_error("Multiple Ondrel devices found. Specify an ID:");
  for (const auto& d : *listed)
    sink.print_dim(
        fmt::format("  {} ({})", zv::core::escape_controls(d.id_text()), device_mode_label(d.vendor_id, d.product_id)));
  co_return std::unexpected(1);
}

}  // namespace

asio::awaitable<std::expected<uc::UsbControlClient*, int>> Adapter::client() {
  if (client_) co_return client_.get();
  auto entry = co_await ue::find_usb_device(host_, id_);
  if (!entry) {
    out::print_error(entry.error());
    co_return std::unexpected(1);
  }
  auto ch = co_await usb::ondrel_usb_channel::OndrelUsbChannel::open(host_, *entry);
  if (!ch) {
    out::print_error("Failed to open USB control channel: " + ch.error().message());
    sink_.print_dim("Ensure the Ondrel has a vendor-class (0xFF) bulk interface (firmware >= v0.9.0).");
    co_return std::unexpected(4);
  }
  client_ = std::make_shared<uc::UsbControlClient>(*ch);
  co_return client_.get();
}

asio::awaitable<int> with_adapter(app::Context& ctx, const std::optional<std::string>& id, const AdapterBody& body,
                                  Pick pick) {
  const auto host = ctx.usb();
  const auto& sink = ctx.out();
  std::optional<std::string> chosen = id;
  if (pick == Pick::single) {
    auto resolved = co_await resolve_device_id(*host, id, sink);
    if (!resolved) co_return resolved.error();
    chosen = std::move(*resolved);
  }
  Adapter adapter(*host, sink, std::move(chosen));
  const int status = co_await body(adapter);
  if (adapter.client_) co_await adapter.client_->link().close();
  co_return status;
}

asio::awaitable<bool> confirm_continue(const out::Sink& sink) {
  auto asked = app::ask_answer("Continue? [y/N] ");
  const auto line = co_await std::move(asked);
  const auto answer = line ? core::trim(*line) : std::string_view{};
  if (answer == "y" || answer == "Y") co_return true;
  sink.print_cyan("Aborted.");
  co_return false;
}

}  // namespace zv::cli::commands::ondrel
