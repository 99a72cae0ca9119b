#pragma once
// The mapping words: `mapping [print|get|show|set|bind|vector|import|export|diff|validate|reset|
// preset] …`, the table shortcuts `enable`, `disable`, `imu-priority` and `button`, and the legacy
// record's `write-mapping` and `set-mapping`. One reader per word, over the words after its
// command word as typed, whichever front end hears it: the local session's `jc2` lines and the
// daemon's `peripheral.jc2` (which the daemon-backed session calls). Where the two front ends'
// rules or texts differ, the reader takes the front end's `Dialect`; a refusal is the front end's
// own text, and the front end decides what it does. Nothing here is sent: the records go to the
// table edit of zv/device_ondrel/mapping_edit.hpp or to the legacy record's operations.
//
// The options are walked as zv/adapter_words/options.hpp says: value options are written as
// two words (the next word is the value, whatever it looks like) or joined with "=" (the rest
// of the word, possibly empty); flags are bare words, so a flag written with "=" is an unknown
// word; options match byte for byte; a repeated option replaces the earlier one. `--json` is a flag of every mapping word but `button`; the daemon, which
// always answers in JSON, takes it and looks no further.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/adapter_words/dialect.hpp>
#include <zv/adapter_words/values.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::protocol::jc2 {
struct Jc2MappingConfig;
}

namespace zv::adapter_words {

// --- mapping [print|get|show] --------------------------------------------------------------------

// `--json` anywhere asks for the JSON printout; every other word is ignored.
struct MappingShow {
  bool json = false;
  bool operator==(const MappingShow&) const = default;
};
WordResult<MappingShow> read_mapping_show(Words words, Dialect d);

// --- mapping set ---------------------------------------------------------------------------------

// The settings as typed (their words are read when they are applied to the table read from the
// adapter), the numbers as read.
struct MappingSet : protocol::jc2::MappingSettings {
  bool dry_run = false;
  bool readback = false;
  bool json = false;
  bool operator==(const MappingSet&) const = default;
};
// `--imu-priority`, `--left-buttons`, `--right-buttons`, `--left-stick`, `--right-stick`,
// `--left-imu`, `--right-imu`, `--punch-haptic` (words); `--stick-deadzone`,
// `--stab-sensitivity` (also `--imu-punch-sensitivity`), `--imu-mouse-sensitivity`,
// `--punch-combo-window-level` (u8, "invalid {name} '{value}': {reason}" with the option's name
// without dashes, the alias named stab-sensitivity); `--dry-run`, `--readback`, `--json`.
// "missing value after {option}" (the alias named `--stab-sensitivity`), "unknown jc2 mapping
// set option: {word}". No option is required.
WordResult<MappingSet> read_mapping_set(Words words, Dialect d);

// --- mapping bind --------------------------------------------------------------------------------

// A refusal of the codec's bind and vector rules as every front end words it (the one-shot
// trees, the session and the daemon name the options alike): the options by the words that set
// them ("--value is only valid with mouse:wheel targets", "--left magnitude must be greater than
// 0"), a source, target or value refused whatever the options as the codec's own sentence.
std::string bind_text(const protocol::jc2::BindError& error);

struct MappingBind {
  std::string target;  // the output device: kbm, nspro or xbox360
  std::string source;
  std::string to;  // the output target
  protocol::jc2::BindOptions values;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
  // The entry the codec builds, or "invalid mapping bind: {bind_text}".
  WordResult<protocol::jc2::Jc2MappingV7Entry> entry() const;
  bool operator==(const MappingBind&) const = default;
};
// `--target`, `--source`, `--to` (texts); `--scale`, `--value` (also `--wheel-delta`, a missing
// value named `--value`), `--sensitivity` (i16, "invalid {scale|value|sensitivity}: {reason}");
// `--param`, `--threshold`, `--deadzone` (u8); `--invert`, `--append`, `--dry-run`,
// `--readback`, `--json`. "unknown jc2 mapping bind option: {word}"; then, without a non-empty
// target, source and to, the usage text (the session's names the flags too).
WordResult<MappingBind> read_mapping_bind(Words words, Dialect d);

// --- mapping vector ------------------------------------------------------------------------------

struct MappingVector {
  std::string target = "kbm";
  std::string source;
  std::optional<std::int16_t> x, y, left, right, up, down;
  std::optional<std::uint8_t> deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
  // The entries of the vector (none when the components come to nothing), or "invalid mapping
  // vector: {bind_text}".
  WordResult<std::vector<protocol::jc2::Jc2MappingV7Entry>> entries() const;
  bool operator==(const MappingVector&) const = default;
};
// `--target`, `--source`; `--x`, `--y`, `--left`, `--right`, `--up`, `--down` (i16: the session's
// "invalid {x} component: {reason}", the daemon's "invalid {x} '{value}': {reason}");
// `--deadzone` (u8); `--append`, `--dry-run`, `--readback`, `--json`. "unknown jc2 mapping vector
// option: {word}"; then, without a source or any component, the usage text. The components are
// judged together by the codec.
WordResult<MappingVector> read_mapping_vector(Words words, Dialect d);

// --- mapping import|export|diff|validate (and the daemon's macro files) --------------------------

// What a file word takes besides the path: import also `--dry-run` and `--readback` (and, for
// the daemon, `--merge`, which changes nothing); the daemon's macro `validate` also
// `--for-device` (its caller looks for it itself).
enum class FileMode : std::uint8_t { plain, import, device_rules };
struct FileOptions {
  std::string path;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
  bool operator==(const FileOptions&) const = default;
};
// `--file PATH`, `--file=PATH` (either replacing a path before it) or one positional PATH (a
// word that does not begin with "--"); `--json`. "missing value after --file", an unknown or
// second word "unknown mapping file option: {word}" (the session) or "unknown file option:
// {word}" (the daemon), no path "missing --file <path>".
WordResult<FileOptions> read_file_options(Words words, FileMode mode, Dialect d);

// --- mapping reset -------------------------------------------------------------------------------

struct MappingReset {
  bool readback = false;
  bool json = false;
  bool operator==(const MappingReset&) const = default;
};
// The session takes `--readback` and `--json` alone ("unknown option: {word}"); the daemon looks
// for `--readback` and ignores every other word.
WordResult<MappingReset> read_mapping_reset(Words words, Dialect d);

// --- mapping preset ------------------------------------------------------------------------------

struct MappingPreset {
  std::string name = "default";
  bool dry_run = false;
  bool readback = false;
  bool json = false;
  bool operator==(const MappingPreset&) const = default;
};
// `--dry-run`, `--readback`, `--json` and one name (a word that does not begin with "--"); a
// second name or another option word "unknown preset option: {word}"; then a name but default
// "unknown mapping preset '{name}'; valid preset: default".
WordResult<MappingPreset> read_mapping_preset(Words words, Dialect d);

// --- enable|disable ------------------------------------------------------------------------------

// `enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu> [--readback]`.
struct SourceSwitchWords {
  bool on = false;
  std::string what;                   // the switch word as typed
  std::optional<std::string> source;  // the word after it
  bool readback = false;
  bool operator==(const SourceSwitchWords&) const = default;
};
// `--readback` anywhere; of the other words the first is the switch and the second its source,
// later ones ignored. Without a switch word, the usage text (the session's ends in
// " [--readback]"). The session refuses the words before the table is read (`button` without its
// source, with its own usage; an unknown switch word); the daemon judges them on the table read
// (`apply_source_switch`).
WordResult<SourceSwitchWords> read_source_switch(bool on, Words words, Dialect d);
// The switch on the table (the edit finalizes it); its refusals in the front end's words: "unknown source
// switch '{word}'" and "missing button source" (the daemon's), "invalid button source: {text}",
// "source '{source}' is not a JoyCon2 button", "button source cannot use side 'both'" (the
// daemon's without the quotes).
WordResult<void> apply_source_switch(protocol::jc2::Jc2MappingV7Config& table, const SourceSwitchWords& words,
                                     Dialect d);

// --- imu-priority --------------------------------------------------------------------------------

struct ImuPriorityWords {
  std::string word;  // as typed
  bool readback = false;
  bool operator==(const ImuPriorityWords&) const = default;
};
// `--readback` anywhere; the priority word is the first other word. Without one, the usage text
// (the session's ends in " [--readback]"). The word is read on the table read from the adapter.
WordResult<ImuPriorityWords> read_imu_priority(Words words, Dialect d);
// The priority on the table (the edit finalizes it); else "invalid IMU priority '{word}'. Use right, left,
// first-active, or none.".
WordResult<void> apply_imu_priority(protocol::jc2::Jc2MappingV7Config& table, const ImuPriorityWords& words);

// --- button --------------------------------------------------------------------------------------

// `button <source> <target> [--target kbm|nspro|xbox360] [--param <n>] [--append] [--readback]
// [--dry-run]`: one entry for the output device.
struct ButtonShortcut {
  std::string source;  // the first word, whatever it is
  std::string target;
  std::optional<std::string> target_device;
  std::optional<std::uint8_t> param;
  bool append = false;
  bool readback = false;
  bool dry_run = false;
  // The entry for the `--target` device, else `mode` (the front end's output device): the source
  // normalized, the target read for the device, scale 100, and the `--param` value, else 255 for
  // a trigger target and 0 for any other. "invalid button source: ", "invalid button target: ",
  // "invalid button shortcut: " and the codec's text.
  WordResult<protocol::jc2::Jc2MappingV7Entry> entry(std::string_view mode) const;
  bool operator==(const ButtonShortcut&) const = default;
};
// A word that begins with "--" and is none of the options: "unknown jc2 button option: {word}";
// a second target: "unexpected jc2 button argument: {word}"; "missing value after --target" or
// "--param"; the param as a u8 named "param". No words at all, and no target: the usage texts
// (the session's longer).
WordResult<ButtonShortcut> read_button(Words words, Dialect d);

// --- write-mapping -------------------------------------------------------------------------------

// `--file PATH`, `--file=PATH` or PATH as the first word, later words ignored: "missing mapping
// file path", "missing path after --file".
WordResult<std::string> read_mapping_file_path(Words words);

// --- set-mapping ---------------------------------------------------------------------------------

// The patch of the legacy record's JSON form that the words make, in their order: `--field
// name=value` (or `--field=name=value`, or any other word holding "="), `--file PATH` (or
// `--file=PATH`) for the members of a JSON object file. A later piece replaces an earlier one's
// member of the same name.
struct LegacyPatchWords {
  struct Piece {
    enum class Kind : std::uint8_t { field, file };
    Kind kind = Kind::field;
    std::string text;  // name=value, or the file's path
    bool operator==(const Piece&) const = default;
  };
  std::vector<Piece> pieces;
  // The words' first fault, after the pieces before it: files named before it are read first,
  // and a failure of theirs is what is reported. "missing path after --file", "missing value
  // after --field", "Invalid --field format: '{text}'. Expected name=value.", "unknown
  // set-mapping argument: {word}".
  std::optional<std::string> fault;
  bool operator==(const LegacyPatchWords&) const = default;
};
LegacyPatchWords read_set_mapping(Words words);

// "name=value" split at the first "=": a number when the value is a decimal integer that fits 64
// bits (digits with an optional "+", or "-" and digits), else the text as a string. Without
// "=": "Invalid --field format: '{text}'. Expected name=value.".
WordResult<std::pair<std::string, nlohmann::json>> field_assignment(std::string_view text);
// Every member of `patch` over the same-named member of `base`, when both are objects; else
// `base` stays as it is.
void merge_object_into(nlohmann::json& base, const nlohmann::json& patch);
// A patch file's JSON value, or the front end's text of why it could not be read.
using PatchFileReader = std::function<asio::awaitable<WordResult<nlohmann::json>>(std::string path)>;
// The patch the pieces make, each file read by `read` as its piece comes: a file that does not
// hold an object is "Mapping patch '{path}' must be a JSON object"; then the words' fault; then
// an empty patch is "no mapping patch fields supplied".
asio::awaitable<WordResult<nlohmann::json>> build_legacy_patch(LegacyPatchWords words, PatchFileReader read);
// The record with `patch`'s members over the JSON form of `current`, or the conversion's text.
WordResult<protocol::jc2::Jc2MappingConfig> patched_record(const protocol::jc2::Jc2MappingConfig& current,
                                                           const nlohmann::json& patch);

}  // namespace zv::adapter_words
