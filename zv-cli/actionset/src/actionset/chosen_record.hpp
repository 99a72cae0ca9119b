#pragma once
// The user's action set that an `actionset` command names by id, as the commands fetch it
// from the cloud list, decode it and upload its groups back.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/api/endpoints/actionset.hpp>
#include <zv/cli/actionset/cloud_session.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/codec/actionset.hpp>
#include <zv/codec/mutation.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::actionset {

// The short names the command files share.
namespace out = zv::cli::app::output;
namespace svc = zv::actionset::service;
namespace api_as = zv::api::endpoints::actionset;
namespace codec = zv::codec::actionset;
namespace mutation = zv::codec::mutation;
using cloud_session::CloudSession;
using nlohmann::json;
using zv::api::client::ApiError;
using Record = api_as::ActionSetConfig;

// The cloud's device type as the codec takes it.
std::uint32_t codec_type(std::int32_t device_type);

// The red heading with the error count, then one line per error on stderr.
void print_invalid(std::string_view header, const zv::codec::actionset::ValidationReport& report);

// A record chosen by the typed id after the list was fetched; `status` is set when the
// command ends here.
struct Chosen {
  std::optional<cloud_session::CloudSession> cloud;
  std::optional<Record> record;
  int status = 0;
};
asio::awaitable<Chosen> fetch_and_choose(zv::cli::app::Context& ctx, const std::string& id_text);

// A chosen record with its decoded document, for the commands that read its content.
struct ChosenDocument {
  cloud_session::CloudSession cloud;
  Record record;
  nlohmann::json document;
};
// fetch_and_choose, then decode_document; the error is the status after the red line. A record
// without content fails with `empty_message` when given (the commands that say it in their own
// words), else with the decoder's text.
asio::awaitable<std::expected<ChosenDocument, int>> fetch_choose_decode(zv::cli::app::Context& ctx,
                                                                        const std::string& id_text,
                                                                        std::optional<std::string_view> empty_message);

// Uploads `share` as the record's new content; 0, or the status after the red line.
asio::awaitable<int> upload_share(const cloud_session::CloudSession& cloud, const Record& record, std::string share);

// The shared last stage of the edits: normalise, validate, ask, encode, upload; the lines of
// the command's output go to `sink`.
asio::awaitable<int> confirm_and_upload_groups(const out::Sink& sink, const nlohmann::json& document, bool yes,
                                               const std::string& question, const std::string& success,
                                               const Record& record, const cloud_session::CloudSession& cloud);

// The decoded document of the record, as a JSON array of its normalised groups.
std::expected<nlohmann::json, std::string> decode_document(const Record& record);

}  // namespace zv::cli::commands::actionset
