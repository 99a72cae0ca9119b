/*
 * Loads, checks, edits and saves voice profiles kept as JSON. The json_record tables tie JSON
 * members to fields, and the gamepad library supplies its own conversions for modes and macros.
 * Loading ends in validate, which holds the rules for a usable profile. The editing methods change
 * the profile in memory and then call validate, so an error from that last step leaves the change
 * in place. Nothing reaches the disk until save is called. Phrases are matched through phrase_key
 * throughout, so lookup, editing and the duplicate check agree on what counts as the same phrase.
 */
#include <zv/voice/profile.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::voice {

// Lets validate report a macro that cannot be rendered as a fault of the profile, with the gamepad
// library's own message kept.
VoiceError from_gamepad_error(const zv::gamepad::GamepadError& e) { return VoiceError::invalid_profile(e.message()); }

}  // namespace zv::voice

namespace zv::voice::profile {

namespace fs = std::filesystem;
namespace j = zv::core::json;

namespace {

// A voice profile is a small hand-edited file; anything far larger is not one.
constexpr std::size_t max_profile_bytes = 16u << 20;

// The gamepad reader works on a parsed value, so the value is first taken from the source as a
// tree. Its error message is then handed to j::place together with the source, to be reported like
// other JSON errors.
j::Result<GamepadMode> read_mode(j::Source& s) {
  auto tree = s.take_tree();
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto mode = zv::gamepad::read_gamepad_mode(*tree);
  if (!mode) return std::unexpected(j::place(s, j::Error{mode.error().message}));
  return *mode;
}

j::Result<GamepadMacroPlan> read_plan(j::Source& s) {
  auto tree = s.take_tree();
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto plan = GamepadMacroPlan::from_json_value(*tree);
  if (!plan) return std::unexpected(j::place(s, j::Error{plan.error().message}));
  return std::move(*plan);
}

// Writes a value tree that keeps its members in insertion order (the plan's declared order).
void emit_ordered(j::Writer& w, const nlohmann::ordered_json& v) {
  // Objects and arrays call this function again for their contents, so the depth of recursion
  // follows the nesting of the plan.
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::object:
      w.begin_object();
      for (const auto& [k, e] : v.items()) {
        w.key(k);
        emit_ordered(w, e);
      }
      w.end_object();
      break;
    case nlohmann::ordered_json::value_t::array:
      w.begin_array();
      for (const auto& e : v) emit_ordered(w, e);
      w.end_array();
      break;
    case nlohmann::ordered_json::value_t::string:
      w.string(v.get_ref<const std::string&>());
      break;
    case nlohmann::ordered_json::value_t::boolean:
      w.boolean(v.get<bool>());
      break;
    // Unsigned numbers have a case of their own so that values above the signed 64-bit maximum are
    // written unchanged.
    case nlohmann::ordered_json::value_t::number_unsigned:
      w.unsigned_integer(v.get<std::uint64_t>());
      break;
    case nlohmann::ordered_json::value_t::number_integer:
      w.integer(v.get<std::int64_t>());
      break;
    case nlohmann::ordered_json::value_t::number_float:
      w.f64(v.get<double>());
      break;
    default:
      w.null();
  }
}

// The plan is turned into text and parsed again as ordered_json, because a plain nlohmann::json
// object would sort the members by name. Parsing runs with exceptions off, so unusable text shows
// up as a discarded value and is reported through the writer.
void write_plan(j::Writer& w, const GamepadMacroPlan& plan) {
  auto ordered = nlohmann::ordered_json::parse(plan.to_json_text(false), nullptr, false);
  if (ordered.is_discarded()) {
    w.fail("macro plan cannot be written as JSON");
    w.null();
    return;
  }
  emit_ordered(w, ordered);
}

}  // namespace

// Like the other tables below, this is a local static: it is built on the first call, and later
// calls return a reference to the same object.
const j::Record<AudioConfig>& json_record(j::For<AudioConfig>) {
  static const j::Record<AudioConfig> r{"AudioConfig",
                                        {
                                            j::defaulted("source", &AudioConfig::source),
                                            j::defaulted("sample_rate", &AudioConfig::sample_rate),
                                        }};
  return r;
}

// Neither this table nor validate insists on a key or a button, so code that uses a binding has to
// cope with both being absent.
const j::Record<PttBinding>& json_record(j::For<PttBinding>) {
  static const j::Record<PttBinding> r{"PttBinding",
                                       {
                                           j::required("source", &PttBinding::source),
                                           j::optional("key", &PttBinding::key),
                                           j::optional("button", &PttBinding::button),
                                           j::defaulted("behavior", &PttBinding::behavior),
                                       }};
  return r;
}

const j::Record<SmartLaneConfig>& json_record(j::For<SmartLaneConfig>) {
  static const j::Record<SmartLaneConfig> r{"SmartLaneConfig",
                                            {
                                                j::defaulted("ptt", &SmartLaneConfig::ptt),
                                                j::defaulted("apply", &SmartLaneConfig::apply),
                                            }};
  return r;
}

// The macro has its own reader and writer because its JSON form belongs to GamepadMacroPlan. Going
// through write_plan is what keeps the plan's members in their declared order in the saved file.
const j::Record<VoiceCommand>& json_record(j::For<VoiceCommand>) {
  static const j::Record<VoiceCommand> r{
      "VoiceCommand",
      {
          j::required("id", &VoiceCommand::id),
          j::defaulted("phrases", &VoiceCommand::phrases),
          j::optional("threshold", &VoiceCommand::threshold),
          j::optional("cooldown_ms", &VoiceCommand::cooldown_ms),
          j::required("macro", &VoiceCommand::macro).read_with(read_plan).write_with(write_plan),
      }};
  return r;
}

const j::Record<FastLaneConfig>& json_record(j::For<FastLaneConfig>) {
  static const j::Record<FastLaneConfig> r{"FastLaneConfig",
                                           {
                                               j::defaulted("commands", &FastLaneConfig::commands),
                                           }};
  return r;
}

// The device mode is stored by its name and read back through read_mode. A new member that older
// files lack should be defaulted rather than required, or those files would no longer load.
const j::Record<VoiceProfile>& json_record(j::For<VoiceProfile>) {
  static const j::Record<VoiceProfile> r{
      "VoiceProfile",
      {
          j::required("schema_version", &VoiceProfile::schema_version),
          j::required("game", &VoiceProfile::game),
          j::required("device_mode", &VoiceProfile::device_mode)
              .read_with(read_mode)
              .write_with([](j::Writer& w, GamepadMode m) { w.string(zv::gamepad::name(m)); }),
          j::defaulted("audio", &VoiceProfile::audio),
          j::defaulted("recognition", &VoiceProfile::recognition),
          j::defaulted("smart_lane", &VoiceProfile::smart_lane),
          j::defaulted("fast_lane", &VoiceProfile::fast_lane),
      }};
  return r;
}

// The form in which phrases are compared: "  Open Map " becomes "open map". Only ASCII letters are
// folded, so "É" and "é" remain different, and blanks inside the phrase are kept as they are.
std::string phrase_key(std::string_view text) { return zv::core::to_ascii_lowercase(zv::core::trim(text)); }

// Falls back to a file in the working directory unless both folders are known, even though the
// cache folder is not part of the path.
fs::path default_profile_path() {
  auto config = zv::platform::folders::config_dir();
  auto cache = zv::platform::folders::cache_dir();
  if (!config || !cache) return ".zentravoke-voice.json";
  return *config / "zentravokecli" / "voice" / "default.json";
}

// Sets only what identifies the profile; the other fields keep their type's initial values. The
// version has to be the one validate accepts.
VoiceProfile VoiceProfile::default_for(GamepadMode mode) {
  VoiceProfile p;
  p.schema_version = 1;
  p.game = "default";
  p.device_mode = mode;
  return p;
}

// Each step relies on the one before: the size is bounded before the text is held, the encoding is
// checked before parsing, and validate sees only a fully read profile. A caller that gets a
// profile back can therefore count on the rules in validate.
std::expected<VoiceProfile, VoiceError> VoiceProfile::load(const fs::path& path) {
  std::error_code ec;
  // A directory is caught first to give it a message of its own. If the query fails, the result is
  // false and the read below reports the problem.
  if (fs::is_directory(path, ec))
    return std::unexpected(VoiceError::io(std::make_error_code(std::errc::is_a_directory).message()));
  auto read = zv::platform::files::read_regular_file_bounded(path, max_profile_bytes);
  if (!read) {
    if (read.error().too_large) return std::unexpected(VoiceError::io("profile file is too large"));
    return std::unexpected(VoiceError::io(zv::platform::files::read_failure_reason(read.error())));
  }
  const std::string& text = *read;
  if (!zv::core::is_valid_utf8(text)) return std::unexpected(VoiceError::io("stream did not contain valid UTF-8"));
  auto profile = j::read<VoiceProfile>(text);
  if (!profile) return std::unexpected(VoiceError::json(profile.error().message()));
  if (auto v = profile->validate(); !v) return std::unexpected(v.error());
  return std::move(*profile);
}

// Defaults are returned when nothing is at the path or its status cannot be read. A file that
// exists but is damaged gives an error, so it is not mistaken for a new profile and later saved
// over.
std::expected<VoiceProfile, VoiceError> VoiceProfile::load_or_default(const fs::path& path, GamepadMode mode) {
  std::error_code ec;
  // The link itself is examined, not its target. A link to a missing file thus counts as present,
  // and load reports the failure.
  const auto st = fs::symlink_status(path, ec);
  if (!ec && st.type() != fs::file_type::not_found) return load(path);
  return default_for(mode);
}

std::expected<std::string, VoiceError> VoiceProfile::to_pretty_json() const {
  auto text = j::to_text(*this, j::Style::pretty);
  if (!text) return std::unexpected(VoiceError::json(text.error().message()));
  return std::move(*text);
}

std::expected<std::string, VoiceError> command_to_pretty_json(const VoiceCommand& command) {
  auto text = j::to_text(command, j::Style::pretty);
  if (!text) return std::unexpected(VoiceError::json(text.error().message()));
  return std::move(*text);
}

// Does not call validate, so a caller that changed fields directly should do that first.
std::expected<void, VoiceError> VoiceProfile::save(const fs::path& path) const {
  std::error_code ec;
  // A bare file name has an empty parent, for which there is no folder to create.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(VoiceError::io(ec.message()));
  }
  // The text is made before the file is touched, so a profile that cannot be serialized leaves the
  // old file alone.
  auto text = to_pretty_json();
  if (!text) return std::unexpected(text.error());
  text->push_back('\n');
  // Written beside the old file and renamed over it: a reader sees the old or the new profile.
  auto written = zv::platform::files::write_user_file_atomic(path, *text);
  if (!written) return std::unexpected(VoiceError::io(written.error()));
  return {};
}

// Checks the version, the recognition settings and then each command in order, and returns the
// first problem found. Macros are tested against the profile's device mode, so changing the mode
// can make a valid profile invalid.
std::expected<void, VoiceError> VoiceProfile::validate() const {
  auto bad = [](std::string text) { return std::unexpected(VoiceError::invalid_profile(std::move(text))); };
  if (schema_version != 1) return bad("unsupported schema_version " + std::to_string(schema_version));
  if (auto r = recognition.validate(); !r) return r;
  std::set<std::string> ids;
  // Shared by all commands, because a spoken phrase must lead to one command only. "Jump" in one
  // command and "jump " in another are refused as duplicates.
  std::set<std::string> keys;
  for (const auto& c : fast_lane.commands) {
    if (zv::core::trim(c.id).empty()) return bad("command id is empty");
    // Ids are compared exactly as written. Trimming serves only the test for emptiness above, so
    // "a" and " a" are two different ids.
    if (!ids.insert(c.id).second) return bad("duplicate command id '" + c.id + "'");
    if (c.phrases.empty()) return bad("command '" + c.id + "' has no phrases");
    for (const auto& phrase : c.phrases) {
      auto key = phrase_key(phrase);
      if (key.empty()) return bad("command '" + c.id + "' has an empty phrase");
      if (!keys.insert(std::move(key)).second) return bad("duplicate phrase '" + phrase + "'");
    }
    // Rendered only to see whether it works; the frames are thrown away.
    auto frames = c.macro.render(device_mode);
    if (!frames) return std::unexpected(from_gamepad_error(frames.error()));
  }
  return {};
}

// The id must match exactly, including case. The pointer goes into the command list, so adding or
// removing commands can make it invalid. No match gives null.
const VoiceCommand* VoiceProfile::find_command(std::string_view id) const {
  for (const auto& c : fast_lane.commands)
    if (c.id == id) return &c;
  return nullptr;
}

// Changes made through this pointer are not checked, so the caller should run validate afterwards,
// as add_phrase and remove_phrase do.
VoiceCommand* VoiceProfile::find_command_mut(std::string_view id) {
  for (auto& c : fast_lane.commands)
    if (c.id == id) return &c;
  return nullptr;
}

// Ignores outer blanks and ASCII case on both sides. In a validated profile at most one command
// can match, so the order of the search does not affect the answer.
const VoiceCommand* VoiceProfile::find_command_by_phrase(std::string_view text) const {
  const auto key = phrase_key(text);
  for (const auto& c : fast_lane.commands)
    for (const auto& p : c.phrases)
      if (phrase_key(p) == key) return &c;
  return nullptr;
}

// The duplicate test covers all commands, not just the one named, and comes before the id is
// looked up. The phrase is stored trimmed but keeps its capitals, since case is ignored only in
// comparison.
std::expected<void, VoiceError> VoiceProfile::add_phrase(std::string_view command_id, std::string_view phrase) {
  const std::string trimmed(zv::core::trim(phrase));
  if (trimmed.empty()) return std::unexpected(VoiceError::invalid_profile("phrase is empty"));
  if (find_command_by_phrase(trimmed))
    return std::unexpected(VoiceError::invalid_profile("phrase '" + trimmed + "' already exists"));
  auto* command = find_command_mut(command_id);
  if (!command) return std::unexpected(VoiceError::not_found(std::string(command_id)));
  command->phrases.push_back(trimmed);
  return validate();
}

// Matches by phrase_key, so "OPEN MAP" removes "Open map". Taking away a command's last phrase
// makes the final validate fail, as a command must have at least one.
std::expected<void, VoiceError> VoiceProfile::remove_phrase(std::string_view command_id, std::string_view phrase) {
  auto* command = find_command_mut(command_id);
  if (!command) return std::unexpected(VoiceError::not_found(std::string(command_id)));
  const auto key = phrase_key(phrase);
  const auto removed = std::erase_if(command->phrases, [&](const std::string& p) { return phrase_key(p) == key; });
  if (removed == 0) return std::unexpected(VoiceError::not_found(std::string(phrase)));
  return validate();
}

// Replaces the command with the same id where it stands, which keeps the order of the list, or
// else adds it at the end. The whole profile is validated because new phrases may clash with those
// of another command.
std::expected<void, VoiceError> VoiceProfile::upsert_command(VoiceCommand command) {
  auto it = std::find_if(fast_lane.commands.begin(), fast_lane.commands.end(),
                         [&](const VoiceCommand& c) { return c.id == command.id; });
  if (it != fast_lane.commands.end())
    *it = std::move(command);
  else
    fast_lane.commands.push_back(std::move(command));
  return validate();
}

// Returns copies sorted by id, leaving the profile's own order unchanged.
std::vector<VoiceMapping> VoiceProfile::mappings() const {
  std::vector<VoiceMapping> rows;
  for (const auto& c : fast_lane.commands) {
    nlohmann::json macro;
    try {
      macro = c.macro.serialize_to_value();
    } catch (const std::exception&) {
      // A macro that cannot be serialized shows as null, so one bad command does not cost the
      // caller the whole listing.
      macro = nullptr;
    }
    rows.push_back({c.cooldown_ms, c.id, c.phrases, std::move(macro)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const VoiceMapping& a, const VoiceMapping& b) { return a.id < b.id; });
  return rows;
}

// Lists each phrase with its command's id, sorted by the bytes of the phrase as written. Capitals
// therefore come before small letters, and "Zoom" stands ahead of "attack".
std::vector<PhraseEntry> VoiceProfile::phrase_index() const {
  std::vector<PhraseEntry> rows;
  for (const auto& c : fast_lane.commands)
    for (const auto& p : c.phrases) rows.push_back({p, c.id});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PhraseEntry& a, const PhraseEntry& b) { return a.phrase < b.phrase; });
  return rows;
}

}  // namespace zv::voice::profile
