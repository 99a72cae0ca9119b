/*
 * Carries an action set from the typed id to its upload. The id picks a record from the downloaded
 * list, the record's content is decoded to JSON for a command to edit, and the last stage
 * normalises, validates, asks, encodes and uploads it. The cloud session opened at the start
 * travels with the record, so the upload uses the same client and token. Failures end as an exit
 * status, which callers return as it is.
 */
#include "chosen_record.hpp"

#include <fmt/format.h>

#include <zv/actionset/service.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::actionset {

// Changes only the type, with no range check: 2 stays 2, while a negative value wraps, -1 becoming
// 4294967295.
std::uint32_t codec_type(std::int32_t device_type) { return static_cast<std::uint32_t>(device_type); }

void print_invalid(std::string_view header, const codec::ValidationReport& report) {
  out::print_error(fmt::format("{} — {} error(s):", header, report.errors.size()));
  for (const auto& e : report.errors) out::write_line_stderr("  • " + e);
}

// The id is read before the session opens, so a malformed one fails without any request. `record`
// is set only on the last step, after `cloud`, so a caller that finds a record may rely on the
// session too.
asio::awaitable<Chosen> fetch_and_choose(zv::cli::app::Context& ctx, const std::string& id_text) {
  Chosen c;
  auto id = svc::read_id(id_text);
  if (!id) {
    c.status = out::fail(svc::invalid_id_message(id_text));
    co_return c;
  }
  c.cloud = cloud_session::open(ctx);
  if (!c.cloud) {
    // No message is added on this path; only the status is set.
    c.status = 1;
    co_return c;
  }
  auto list = co_await api_as::download_configurations(c.cloud->client, c.cloud->token);
  if (!list) {
    c.status = app::cloud_errors::report_api_error(list.error());
    co_return c;
  }
  c.record = svc::find_action_set_by_id(*list, *id);
  if (!c.record) c.status = out::fail(fmt::format("Action set with ID {} not found.", id_text));
  co_return c;
}

asio::awaitable<std::expected<ChosenDocument, int>> fetch_choose_decode(zv::cli::app::Context& ctx,
                                                                        const std::string& id_text,
                                                                        std::optional<std::string_view> empty_message) {
  auto chosen = co_await fetch_and_choose(ctx, id_text);
  if (!chosen.record) co_return std::unexpected(chosen.status);
  // Without `empty_message` an empty content is not stopped here but goes on to the decoder.
  if (empty_message && chosen.record->config_value.empty()) co_return std::unexpected(out::fail(*empty_message));
  auto doc = decode_document(*chosen.record);
  if (!doc) co_return std::unexpected(out::fail(doc.error()));
  co_return ChosenDocument{
      .cloud = std::move(*chosen.cloud), .record = std::move(*chosen.record), .document = std::move(*doc)};
}

// The configuration key and game id come from the record as fetched; only `share` is new. The text
// is moved along, so the caller's copy is used up.
asio::awaitable<int> upload_share(const CloudSession& cloud, const Record& record, std::string share) {
  auto changes = svc::writeback_changes(record, std::move(share));
  std::string key = svc::writeback_config_key(record);
  auto sent = co_await api_as::update_configuration(cloud.client, cloud.token, record.id, std::move(key),
                                                    record.game_id, std::move(changes));
  if (!sent) co_return app::cloud_errors::report_api_error(sent.error());
  co_return 0;
}

asio::awaitable<int> confirm_and_upload_groups(const out::Sink& sink, const json& document, bool yes,
                                               const std::string& question, const std::string& success,
                                               const Record& record, const CloudSession& cloud) {
  // Validation and encoding both work on the normalised form, not on `document`, so what is
  // checked is exactly what is uploaded.
  auto normalized = codec::normalize_action_set(document, codec_type(record.device_type));
  if (!normalized) co_return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (!report.valid) {
    print_invalid("Mutation produced invalid action set", report);
    co_return 1;
  }
  auto asked = cloud_session::confirm(question, yes);
  const bool go_on = co_await std::move(asked);
  if (!go_on) {
    sink.print_dim("Aborted.");
    // Declining is not an error: the status is 0 and nothing has been sent.
    co_return 0;
  }
  auto share = codec::encode_action_set_share(*normalized, codec_type(record.device_type));
  if (!share) co_return out::fail("Failed to encode: " + share.error().message());
  int status = co_await upload_share(cloud, record, std::move(*share));
  if (status != 0) co_return status;
  sink.print_green(success);
  co_return 0;
}

std::expected<json, std::string> decode_document(const Record& record) {
  auto groups = codec::decode_action_set_share(record.config_value, codec_type(record.device_type));
  if (!groups) return std::unexpected("Failed to decode: " + groups.error().message());
  return json(std::move(*groups));
}

}  // namespace zv::cli::commands::actionset
