#pragma once
// What the macro commands of both transports share: macro files (read bare or wrapped in
// "ondrel_macro", written atomically), the summary and trigger table, trigger texts, failure
// lines, the `macro set` build, the lookup of a macro by name or id, the local record of the
// names given to macro ids, and the write flows over a link (read, merge, capability check,
// write) that never send a partial configuration.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/app/output_sink.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::cli::commands::device_common {

namespace om = zv::protocol::ondrel_macro;
using Config = om::OndrelMacroV1Config;
using Trigger = om::OndrelMacroTriggerV1;

// ---- Files ------------------------------------------------------------------------------------

// The whole file as UTF-8 JSON; the value under "ondrel_macro" when the document is an object
// that has it, else the whole document. Counts, total_len and crc32 are taken as stored.
std::expected<Config, std::string> load_macro_config_file(const std::filesystem::path& path);
// Pretty JSON with one trailing newline; missing folders are created and the file is replaced
// whole (temporary file and rename).
std::expected<void, std::string> write_macro_config_json(const std::filesystem::path& path, const Config& config);
// "Failed to read '{}': {}", "Failed to write '{}': {}" and "Ondrel macro config exported to
// '{}'.": the path as the user gave it, with its control characters escaped, so that a name
// holding a line feed cannot start a line of its own.
std::string read_failure_text(const std::string& path, std::string_view error);
std::string write_failure_text(const std::string& path, std::string_view error);
std::string exported_text(const std::string& path);
// The loaded file finalized and validated, or the validation text.
std::expected<Config, std::string> finalize_and_validate(Config config);

// `ondrel macro validate`: 0 valid, 2 unreadable or invalid.
int validate_macro_file(const std::string& file, const app::output::Sink& sink);

// ---- Printing ---------------------------------------------------------------------------------

// One trigger as text: the Joy-Con 2 or pad source, else "key:0x2c" and the other fallbacks.
std::string format_trigger(const Trigger& trigger);
// The rows of the trigger table ("Macro ID", "Target", "Trigger", "Activator", "Timeline").
std::vector<std::vector<std::string>> macro_table_rows(const Config& config);
void print_macro_table(const app::output::Sink& sink, const Config& config);
// The text form: the cyan title and dim summary (silent in the sink's JSON mode) and the table.
void print_macro_summary(const app::output::Sink& gates, const Config& config);
// JSON: the configuration's pretty JSON. Otherwise the text form.
void print_macro_config(const app::output::Sink& sink, const Config& config);
// The triggers as one pretty JSON array, members in record order.
std::string triggers_json(const Config& config);
// Pretty {"error": …} on stdout in JSON, else the red line on stderr.
void print_macro_error(std::string_view message, const app::output::Sink& sink);
// A red line on stderr, JSON or not.
void print_red_line(std::string_view message);
// 1 rejected, 5 timed out, 2 any other device failure.
int device_failure_status(const device_ondrel::OndrelDeviceError& e);
// {"action","error"} in JSON, else red "Ondrel {action} failed: {error}" of the failure `e` as
// the front end worded it; the status above.
int report_device_failure(std::string_view action, std::string_view error, const device_ondrel::OndrelDeviceError& e,
                          const app::output::Sink& sink);

// ---- Building and finding macros ------------------------------------------------------------

// The one new macro of `macro set` (both families' records are its fields), a deadzone only
// with a Joy-Con 2 stick direction.
std::expected<Config, std::string> apply_macro_set(const om::MacroSpec& spec);
// The first trigger whose macro_id is the name's number (0..65535, optional "+"), or, when no
// macro has that number, the first whose macro_id is the name's hash.
const Trigger* find_macro(const Config& config, std::string_view name);

// The decimal numbers among the '.'-separated pieces of a version text.
std::vector<std::uint16_t> split_parse_tokens(std::string_view text);
// At least two numbers, and major >= 1 or minor >= 12.
bool firmware_supports_macros(std::string_view version);

// ---- Names given to macro ids ---------------------------------------------------------------

// The adapter keeps only the 16-bit id of a macro. Which name `set` stored under an id is kept
// beside the configuration, per adapter, so that a second name with the same id is refused
// instead of silently replacing the first one's macro.
class MacroNames {
 public:
  // The record of one adapter (`adapter` names it: transport and device id).
  static MacroNames load(std::string adapter);
  // The refusal when `name` hashes to the id of a macro that `current` holds and that the
  // record gives to another name.
  std::optional<std::string> collision(const Config& current, const std::string& name) const;
  // After a successful write of `written`: `name` (when set) holds its id; ids that the
  // configuration no longer holds, or that a file replaced, are forgotten.
  void after_write(const Config& written, const std::optional<std::string>& name,
                   const std::vector<std::uint16_t>& replaced);
  void forget_all();
  // Written atomically; a failure only costs the record.
  void save() const;

 private:
  std::string adapter_;
  std::filesystem::path file_;
  std::vector<std::pair<std::uint16_t, std::string>> names_;
};

// ---- Write flows over a link ------------------------------------------------------------------

// A failed exchange with the adapter: its text and, over USB, the device error it came from.
struct LinkError {
  std::string text;
  std::optional<device_ondrel::OndrelDeviceError> device;
};

// The adapter's macro store as one transport reaches it.
class MacroLink {
 public:
  virtual ~MacroLink() = default;
  virtual asio::awaitable<std::expected<Config, LinkError>> read() = 0;
  virtual asio::awaitable<std::expected<void, LinkError>> write(const Config& config) = 0;
  virtual asio::awaitable<std::expected<void, LinkError>> reset() = 0;
  // Which adapter this is, for the record of names.
  virtual std::string adapter_key() const = 0;
};

enum class WriteMode {
  merge,          // read (a failure stops), merge, check, write
  replace,        // write the configuration whole without reading
  replace_check,  // read; when it succeeds check against it; write the configuration whole
};
struct WriteFailure {
  enum class Step { read, collision, merge, capability, write } step{};
  std::string text;  // collision, merge, capability
  LinkError link;    // read, write
};
// `name` set: the single macro of `macro set`, refused on a name collision.
asio::awaitable<std::expected<void, WriteFailure>> write_flow(MacroLink& link, const Config& incoming, WriteMode mode,
                                                              const std::optional<std::string>& name);
// The reset, and the record of names of that adapter forgotten.
asio::awaitable<std::expected<void, LinkError>> reset_flow(MacroLink& link);

}  // namespace zv::cli::commands::device_common
