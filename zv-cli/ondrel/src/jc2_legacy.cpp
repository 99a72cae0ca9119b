// `ondrel jc2 read-mapping`, `write-mapping` and `set-mapping`: the legacy 45-byte button
// mapping record, with the local cache of the last record known for an adapter.
#include <zv/cli/ondrel/jc2.hpp>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/cli/jc2/words.hpp>
#include <zv/core/json.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>
#include <zv/protocol/jc2_mapping.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel::jc2 {

namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The cache keeps the last record seen; a write that fails leaves the file as it was, and the
// failure is told without failing the command.
void store_cache(const std::optional<std::string>& device_id, const Json& value) {
  auto saved = cj::save_mapping_cache(cj::mapping_cache_name(device_id), value);
  if (!saved) out::warn("could not write the JC2 mapping cache: " + saved.error());
}

// Reads the adapter's record, writes `patch` over it, and prints the outcome. A failed read
// stops the command: nothing else is ever written in place of the adapter's mapping.
asio::awaitable<int> read_merge_write(app::Context& ctx, const std::optional<std::string>& device_id, bool json,
                                      const Json& patch, std::string_view label, std::function<void()> print_ok) {
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    const auto fail = fmt::format("JC2 {} failed: {{}}", label);
    uc::UsbExchange exchange(client);
    auto current = co_await op::read_mapping(exchange, mapping_limit);
    if (!current) co_return report_device_failure(current.error(), json, fail);
    const auto base = current->to_json_value();
    store_cache(device_id, base);
    auto value = base;
    zv::adapter_words::merge_object_into(value, patch);
    auto written = co_await op::write_mapping(exchange, value, mapping_limit);
    if (!written) co_return report_device_failure(written.error(), json, fail);
    store_cache(device_id, value);
    print_ok();
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, device_id, body);
}

}  // namespace

std::expected<Json, std::string> check_mapping_fields(const std::vector<std::string>& fields) {
  auto patch = cj::parse_mapping_fields(fields);
  if (!patch) return std::unexpected(patch.error());
  // A value for a field of the record must fit that field; names the record does not have are
  // kept as they are (they reach the cache, and the adapter never sees them).
  const auto defaults = pj::Jc2MappingConfig::default_config().to_json_value();
  for (const auto& [name, value] : patch->items()) {
    if (!defaults.contains(name)) continue;
    auto probe = defaults;
    probe[name] = value;
    if (auto r = pj::Jc2MappingConfig::from_json_value(probe); !r)
      return std::unexpected(fmt::format("Invalid --field value for '{}': {}", name, r.error().message));
  }
  return std::move(*patch);
}

asio::awaitable<int> run_read_mapping(const Jc2DeviceArgs& link, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto record = co_await op::read_mapping(exchange, mapping_limit);
    if (!record) co_return report_device_failure(record.error(), json, "JC2 read-mapping failed: {}");
    if (!json) ctx.out().print_cyan("JC2 Button Mapping:");
    out::write_json_stdout(record->write_json(true));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

asio::awaitable<int> run_write_mapping(const Jc2DeviceArgs& link, const cj::Jc2WriteMappingArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  auto text = cj::read_text_file(a.file);
  if (!text) {
    out::print_error(fmt::format("Failed to read mapping file '{}': {}", cj::shown_path(a.file), text.error()));
    co_return 3;
  }
  auto value = core::json::parse(*text);
  if (!value) {
    out::print_error("Invalid JSON in mapping file: " + value.error().message());
    co_return 3;
  }
  // Only an object names fields to change; anything else would write the adapter's record back
  // as if something had been done.
  if (!value->is_object()) {
    out::print_error(fmt::format("Mapping file '{}' must be a JSON object of mapping fields.", cj::shown_path(a.file)));
    co_return 3;
  }
  const std::function<void()> ok = [&] {
    if (json)
      out::print_json_value(Json{{"action", "write_mapping"}, {"file", a.file}, {"result", "ack"}});
    else
      ctx.out().print_green(fmt::format("JC2 button mapping written from '{}'.", cj::shown_path(a.file)));
  };
  co_return co_await read_merge_write(ctx, link.device_id, json, *value, "write-mapping", ok);
}

asio::awaitable<int> run_set_mapping(const Jc2DeviceArgs& link, const Jc2SetMappingArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  if (a.fields.empty()) {
    out::print_error("No fields specified. Use --field <name>=<value> to set mapping fields.");
    ctx.out().print_dim("Example: --field km_lstick_up=26 --field km_lstick_down=22");
    co_return 1;
  }
  auto patch = check_mapping_fields(a.fields);
  if (!patch) {
    out::print_error(patch.error());
    co_return 2;
  }
  const std::function<void()> ok = [&] {
    if (json) {
      out::print_json_value(Json{{"action", "set_mapping"}, {"fields", a.fields}, {"result", "ack"}});
      return;
    }
    std::string joined;
    for (const auto& f : a.fields) joined += (joined.empty() ? "" : ", ") + f;
    ctx.out().print_green("JC2 mapping updated: " + joined);
  };
  co_return co_await read_merge_write(ctx, link.device_id, json, *patch, "set-mapping", ok);
}

}  // namespace zv::cli::commands::ondrel::jc2
