// Cloud answers from arbitrary bytes, read into every record type that a command reads an
// answer into: read or refused as "error decoding response body", never a fault. What reads
// writes (as `--json` prints it) a text that reads to the same record, and the text made safe for
// the terminal from any answer holds no control character but line feed and tab.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/auth.hpp>
#include <zv/api/endpoints/community.hpp>
#include <zv/api/endpoints/factory.hpp>
#include <zv/api/endpoints/game_skills.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/api/endpoints/my_games.hpp>
#include <zv/api/endpoints/oa.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/api/types.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/unicode.hpp>

namespace ep = zv::api::endpoints;
namespace j = zv::core::json;
using zv::api::types::PagedResult;

namespace {

// Compares the first and second written texts instead of the records, so T needs no operator==.
// The first text may differ from the body, for instance in spacing; from then on writing and
// reading must change nothing.
template <class T>
void reply(std::string_view body) {
  auto r = zv::api::client::decode_answer<T>(body);
  if (!r) {
    // A refusal must carry exactly the shared decode text, whatever the type or the cause.
    if (r.error().message != zv::api::client::decode_error_text) zv::core::fatal("replies fuzz: decode error text");
    return;
  }
  auto text = j::to_text(*r);
  if (!text) zv::core::fatal("replies fuzz: a record that was read cannot be written: " + text.error().text);
  auto again = zv::api::client::decode_answer<T>(*text);
  // The written text goes through the same decoder as the cloud's answer, so a record that is
  // written in a form the decoder refuses fails here.
  if (!again) zv::core::fatal("replies fuzz: a written record does not read: " + *text);
  auto text2 = j::to_text(*again);
  if (!text2 || *text2 != *text) zv::core::fatal("replies fuzz: a written record reads as another: " + *text);
}

// The comma fold runs reply for the types from left to right on the same body, so a new answer
// type is covered by adding it to one of the lists below.
template <class... T>
void replies(std::string_view body) {
  (reply<T>(body), ...);
}

void check_sanitized(std::string_view body) {
  const std::string safe = zv::api::client::sanitize_server_text(body);
  if (!zv::core::is_valid_utf8(safe)) zv::core::fatal("replies fuzz: sanitized text is no UTF-8");
  std::size_t pos = 0;
  while (pos < safe.size()) {
    // next_char moves pos forward; nothing else in the loop does.
    auto c = zv::core::next_char(safe, pos);
    if (!c) zv::core::fatal("replies fuzz: sanitized text does not decode");
    // Tests code points, not bytes: "À" is stored as C3 80, and a byte test would take the 80 for
    // a control character. Carriage return (0x0d), escape (0x1b) and 0x7f to 0x9f fail, while 0xa0
    // passes.
    if ((*c < 0x20 && *c != '\n' && *c != '\t') || (*c >= 0x7f && *c < 0xa0))
      zv::core::fatal("replies fuzz: a control character reaches the terminal");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries its length, so zero bytes inside the input stay part of the body.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  replies<ep::auth::VerifyCodeResponse, ep::auth::UserRoleResponse, ep::auth::RefreshTokenResponse,
          ep::factory::RegisterDeviceResponse>(body);
  // Games are read both as a page and as a bare list, two different shapes of JSON.
  replies<PagedResult<ep::games::Game>, std::vector<ep::games::Game>, ep::games::GameInfo,
          std::vector<ep::games::GameVideo>, std::vector<ep::games::HotGame>>(body);
  replies<std::vector<ep::actionset::ActionSetConfig>, ep::actionset::UploadResponse>(body);
  replies<PagedResult<ep::community::SharedActionSet>, ep::community::SharedActionSet,
          std::vector<ep::community::SharedActionSet>, ep::community::LikeStateResponse>(body);
  replies<ep::game_skills::GameSkillListResponse>(body);
  replies<std::vector<ep::my_games::MyGameItem>, ep::my_games::MyGameAddResponse,
          ep::my_games::SyncFromActionSetsResponse>(body);
  replies<ep::ondrel_binding::BindResponse, ep::ondrel_binding::BindingListResponse,
          ep::ondrel_binding::SnapshotResponse, ep::ondrel_binding::MutationResponse,
          ep::ondrel_binding::SuccessResponse>(body);
  replies<std::vector<ep::oa::HotGame>, std::vector<ep::oa::OaGame>, PagedResult<ep::oa::OaGame>,
          std::vector<ep::oa::GameTranslationRow>, std::vector<ep::oa::PendingConfiguration>,
          PagedResult<ep::oa::GameSkillRow>>(body);
  // Most bodies hold no refusal and pass; one that does must report status 200, the only status
  // this check accepts.
  if (auto refusal = zv::api::client::refusal_in_body(body); refusal && refusal->status_code != 200)
    zv::core::fatal("replies fuzz: a refusal in a 2xx answer with another status");
  check_sanitized(body);
  return 0;
}
