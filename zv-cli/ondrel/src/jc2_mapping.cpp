// `ondrel jc2 mapping`: the adapter's v0.07 table read, reset, edited (read-modify-write), and
// moved between the adapter and JSON files.
#include <zv/cli/ondrel/jc2.hpp>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/cli/jc2/words.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/mapping_edit.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel::jc2 {

namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace pj = zv::protocol::jc2;
namespace me = zv::device_ondrel::mapping_edit;
namespace mw = zv::adapter_words;
namespace cj = zv::cli::commands::jc2;
using Json = nlohmann::json;
using Table = pj::Jc2MappingV7Config;
using namespace std::chrono_literals;

namespace {

// The refusal text that run_bind and run_vector hand to me::adding; both copy it into a
// std::string.
constexpr std::string_view table_full = "JC2 mapping table is full; remove an entry or use a smaller preset.";

// The priority names the IMU sides (right, left, first-active); 3 is no priority.
std::string_view priority_name(std::uint8_t p) { return p == 3 ? "none" : pj::imu_side_name(p); }

// Returns the exit status for the device error, so callers can print and return in one statement.
int print_failure(std::string_view label, const device_ondrel::OndrelDeviceError& e, bool json) {
  return print_mapping_error(label, e, json);
}

// The words of one edit command. The labels name the step in a failure, `action` is the JSON value
// of a successful write and `confirmation` is its text line. These are views, so the text behind
// them must outlive the edit; the commands here pass string literals.
struct EditNames {
  std::string_view read_label, write_label, action, confirmation;
};

// Every request of a table edit gets the whole mapping limit; the transfer's faults keep the
// client's own words.
const me::Transfer usb_transfer{.limit = std::chrono::ceil<std::chrono::milliseconds>(mapping_limit)};

// What an edit did: the table of a dry run or a read-back, or the confirmation; a failure by the
// step it came in (a read-back that fails is still a failure of the command, though the write
// went through), a refusal of the edit as an error line.
int shown(const me::EditResult& r, const EditNames& names, bool json, const out::Sink& sink) {
  if (!r) {
    // A refusal carries its own text and no device error, so it gets status 1 and an error line in
    // JSON mode too.
    if (const auto* refused = std::get_if<me::Refusal>(&r.error())) {
      out::print_error(refused->text);
      return 1;
    }
    // std::get would throw on the wrong alternative, so the refusal has to be handled before this
    // line.
    const auto& failed = std::get<me::DeviceFailure>(r.error());
    switch (failed.step) {
      case me::Step::read:
        return print_failure(names.read_label, failed.error, json);
      case me::Step::read_back:
        // Built from the write label: "mapping bind write" is reported as "JC2 mapping bind write
        // readback failed: ...".
        return print_failure(fmt::format("{} readback", names.write_label), failed.error, json);
      case me::Step::write:
      // Reset and write share the write label; they leave the switch and are reported just below
      // it.
      case me::Step::reset:
        break;
    }
    return print_failure(names.write_label, failed.error, json);
  }
  // Any outcome other than a plain write has a table to show, so that table replaces the
  // confirmation.
  if (r->kind != me::Outcome::Kind::written) {
    print_mapping_v7(json, r->table);
    return 0;
  }
  if (json)
    out::print_json_value(Json{{"action", names.action}, {"result", "ack"}});
  else
    sink.print_green(names.confirmation);
  return 0;
}

// Read, edit, finalize, then print (dry run) or write.
asio::awaitable<int> edit_table(app::Context& ctx, const std::optional<std::string>& device_id, bool json,
                                me::Store store, EditNames names, me::Change change) {
  // `store`, `names` and `change` are parameters taken by value, so this coroutine's frame owns
  // them and the references captured here stay valid while the adapter is in use.
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    // One call does the read, the change, and the dry run or write with its optional read-back,
    // all over the same exchange; shown() then turns its result into output and an exit status.
    auto r = co_await me::edit(exchange, change, store, usb_transfer);
    co_return shown(r, names, json, ctx.out());
  };
  co_return co_await with_jc2_adapter(ctx, device_id, body);
}

// `ondrel jc2`'s own words for the settings' values; a setter's refusal is the codec's text alone.
constexpr pj::SettingWords setting_words{
    .imu_priority = &parse_imu_priority,
    .button_mask = &parse_u32_auto_radix,
    .enable_switch = &parse_switch_action,
    .option_refused = [](std::string_view, std::string_view refusal) { return std::string(refusal); }};

// Changes the table in place. An error here is the refusal text that ends the edit, and run_set
// wraps this function as its me::Change.
std::expected<void, std::string> apply_set(Table& t, const cj::Jc2MappingSetArgs& a) {
  return pj::apply_mapping_settings(t, cj::mapping_settings_of(a), setting_words);
}

asio::awaitable<int> run_export(const Jc2DeviceArgs& link, const cj::Jc2MappingFileArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    // The table is read before the file is touched, so a failed read does not overwrite an earlier
    // export.
    auto table = co_await op::read_mapping_v7(exchange, mapping_limit);
    if (!table) co_return print_failure("mapping export", table.error(), json);
    // A file that cannot be written gives status 3, the same as an unusable file in import and
    // diff, and is told as an error line in both modes.
    if (auto saved = cj::write_mapping_json(a.file, *table); !saved) {
      out::print_error(fmt::format("Failed to write '{}': {}", cj::shown_path(a.file), saved.error()));
      co_return 3;
    }
    // The path may hold bytes that are not valid UTF-8, and nlohmann::json throws by default when
    // it serializes such a string, so the path is converted first.
    if (json)
      out::print_json_value(Json{{"file", core::from_utf8_lossy(a.file)}, {"result", "ok"}});
    else
      ctx.out().print_green(cj::mapping_exported_text(a.file));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

asio::awaitable<int> run_import(const Jc2DeviceArgs& link, const cj::Jc2MappingImportArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  // Loaded before the adapter is opened, so a bad file ends the command with status 3 and the
  // adapter's table unchanged.
  auto table = cj::load_mapping_v7_file(a.file, true);
  if (!table) {
    out::print_error(fmt::format("Invalid mapping file '{}': {}", cj::shown_path(a.file), table.error()));
    co_return 3;
  }
  // A dry run shows the table as loaded from the file and does not need an adapter to be
  // connected.
  if (a.dry_run) {
    print_mapping_v7(json, *table);
    co_return 0;
  }
  // The read label is empty because an import stores the file's table whole and does not start
  // from the adapter's one.
  const EditNames names{"", "mapping import", "mapping_import", "JC2 v0.07 mapping imported."};
  // Dry run is left out because that case has already returned above.
  const me::Store store{.readback = a.readback};
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto r = co_await me::store(exchange, *table, store, usb_transfer);
    co_return shown(r, names, json, ctx.out());
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

// Works like a diff tool for scripts: status 0 means equal, 2 means different and 3 means the file
// could not be used. A device failure returns the status from print_failure.
asio::awaitable<int> run_diff(const Jc2DeviceArgs& link, const cj::Jc2MappingFileArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  // The file is checked first, so the adapter is not opened for a file that cannot be compared.
  auto file = cj::load_mapping_v7_file(a.file, false);
  if (!file) {
    out::print_error(fmt::format("Invalid mapping file '{}': {}", cj::shown_path(a.file), file.error()));
    co_return 3;
  }
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto device = co_await op::read_mapping_v7(exchange, mapping_limit);
    if (!device) co_return print_failure("mapping diff", device.error(), json);
    // Compares the tables themselves. The checksums and entry counts printed below are there to
    // inform and do not decide the result.
    const bool same = *device == *file;
    if (json) {
      out::print_json_value(Json{{"device_crc16", device->crc16},
                                 {"device_entries", device->entry_count},
                                 {"file_crc16", file->crc16},
                                 {"file_entries", file->entry_count},
                                 {"result", same ? "same" : "different"}});
    } else if (same) {
      ctx.out().print_green("Device mapping matches file.");
    } else {
      ctx.out().print_yellow(
          fmt::format("Device mapping differs: device crc=0x{:04x}/{} entries, file crc=0x{:04x}/{} entries.",
                      device->crc16, device->entry_count, file->crc16, file->entry_count));
    }
    // A difference is not an error, yet it needs a non-zero status so that a script can tell it
    // from a match without reading the output.
    co_return same ? 0 : 2;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

}  // namespace

// The order is the reverse of parse_rumble_side: here right is 0 and left is 1, so the two sets of
// codes must not be mixed. Case is ignored, 2 has three spellings, and 3 is the value that
// priority_name shows as "none".
std::expected<std::uint8_t, std::string> parse_imu_priority(std::string_view text) {
  const auto w = core::to_lowercase(text);
  if (w == "right") return 0;
  if (w == "left") return 1;
  if (w == "first" || w == "first-active" || w == "first_active") return 2;
  if (w == "none" || w == "off") return 3;
  return std::unexpected(fmt::format("Invalid IMU priority '{}'. Use right, left, first-active, or none.", w));
}

std::expected<std::uint32_t, std::string> parse_u32_auto_radix(std::string_view text) {
  auto mask = cj::parse_mask(text);
  if (mask) return *mask;
  // The shared parser words it "invalid mask '…': reason"; this command capitalises it.
  auto message = mask.error();
  // The message is a copy, so the shared parser's text is not altered. The test for empty matters
  // because writing to the first character of an empty string is undefined.
  if (!message.empty()) message[0] = 'I';
  return std::unexpected(message);
}

// The expected holds a bool, so "off" is a success whose value is false; callers must test the
// expected before they dereference it. `name` is used in the refusal alone: run_imu passes "IMU"
// and gets "Invalid IMU action 'maybe'. ...".
std::expected<bool, std::string> parse_switch_action(std::string_view text, std::string_view name) {
  const auto w = core::to_lowercase(text);
  if (w == "1" || w == "on" || w == "true" || w == "enable") return true;
  if (w == "0" || w == "off" || w == "false" || w == "disable") return false;
  return std::unexpected(fmt::format("Invalid {} action '{}'. Use one of: on, off.", name, w));
}

void print_mapping_v7(bool json, const Table& t) {
  // JSON mode prints the table and nothing else, so the output stays one parseable document.
  if (json) {
    out::write_json_stdout(t.write_json(true));
    return;
  }
  const out::Sink lines(false);  // the text form: JSON mode is not set here
  // The checksum is padded to four hex digits, so 0xff shows as 0x00ff.
  lines.print_cyan(
      fmt::format("JC2 Mapping v0.07: {} entries, {} bytes, crc=0x{:04x}", t.entry_count, t.total_len, t.crc16));
  // The switches are stored as bytes, and any non-zero value counts as on.
  auto flag = [](std::uint8_t b) { return b != 0 ? "true" : "false"; };
  lines.print_dim(fmt::format(
      "  sources: left_buttons=0x{:08x} right_buttons=0x{:08x} left_stick={} right_stick={} left_imu={} right_imu={} "
      "imu_priority={} stab_sensitivity={} imu_mouse_sensitivity={} punch_combo_window_level={} punch_haptic={}",
      t.left_button_enable_mask, t.right_button_enable_mask, flag(t.left_stick_enabled), flag(t.right_stick_enabled),
      flag(t.left_imu_enabled), flag(t.right_imu_enabled), priority_name(t.imu_priority),
      unsigned{t.imu_stab_sensitivity()}, unsigned{t.imu_mouse_sensitivity()}, unsigned{t.punch_combo_window_level()},
      t.punch_haptic()));
  // Entries without a stick-direction description are skipped, but the number shown is still the
  // position in the table. If entries 0 and 3 have one, the lines read entry[0] and entry[3].
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    if (auto text = pj::describe_stick_direction_source(t.entries[i]))
      lines.print_dim(fmt::format("  entry[{}]: {}", i, *text));
  // Text mode ends with the same JSON as JSON mode, so the lines above are a summary and not a
  // replacement for it.
  out::write_json_stdout(t.write_json(true));
}

// The label serves both modes: "mapping get" becomes the action member in JSON and "JC2 mapping
// get failed: ..." in text. The returned status depends on the error, not on the mode.
int print_mapping_error(std::string_view label, const device_ondrel::OndrelDeviceError& e, bool json) {
  if (json)
    out::print_json_value(Json{{"action", label}, {"message", e.message()}, {"result", "error"}});
  else
    out::print_error(fmt::format("JC2 {} failed: {}", label, e.message()));
  return device_failure_status(e);
}

namespace {

// Also serves as the read-back step of run_preset.
asio::awaitable<int> mapping_get(const Jc2DeviceArgs& a, app::Context& ctx) {
  const bool json = json_of(a.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto table = co_await op::read_mapping_v7(exchange, mapping_limit);
    if (!table) co_return print_failure("mapping get", table.error(), json);
    print_mapping_v7(json, *table);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, a.device_id, body);
}

// Sends the reset without reading the table before or after it. run_preset calls this too and
// relies on a status of 0 meaning that the reset went through.
asio::awaitable<int> mapping_reset(const Jc2DeviceArgs& a, app::Context& ctx) {
  const bool json = json_of(a.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto done = co_await op::reset_mapping_v7(exchange, mapping_limit);
    if (!done) co_return print_failure("mapping reset", done.error(), json);
    if (json)
      out::print_json_value(Json{{"action", "mapping_reset"}, {"result", "ack"}});
    else
      ctx.out().print_green("JC2 v0.07 mapping reset to firmware defaults.");
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, a.device_id, body);
}

// An ordinary function and not a coroutine, since it checks a file and does not talk to an
// adapter.
int mapping_validate(const Jc2MappingValidateArgs& a, app::Context& ctx) {
  const bool json = json_of(a.json, ctx);
  auto table = cj::load_mapping_v7_file(a.file, false);
  // Stays empty while the checks pass. The second check runs only if the file loaded, because it
  // dereferences the table, and both kinds of failure share the report below.
  std::string failure;
  if (!table)
    failure = table.error();
  else if (auto checked = pj::check_nspro_y_directions(*table); !checked)
    failure = checked.error().message();
  if (!failure.empty()) {
    if (json)
      out::print_json_value(Json{{"message", failure}, {"result", "error"}});
    else
      out::print_error("JC2 mapping validation failed: " + failure);
    // An invalid file is this command's own negative answer and gives 1, unlike import and diff,
    // which return 3 for a file they cannot use.
    return 1;
  }
  // From here on the table is known to have loaded, since a load error has already returned
  // through `failure`.
  if (json)
    out::print_json_value(Json{{"crc16", table->crc16},
                               {"entry_count", table->entry_count},
                               {"result", "ok"},
                               {"schema", "v0.07"},
                               {"total_len", table->total_len}});
  else
    ctx.out().print_green(fmt::format("JC2 mapping v0.07 valid: {} entries, {} bytes, crc=0x{:04x}", table->entry_count,
                                      table->total_len, table->crc16));
  return 0;
}

asio::awaitable<int> run_preset(const Jc2DeviceArgs& link, const cj::Jc2MappingPresetArgs& a, app::Context& ctx) {
  // The comparison is exact, so "Default" is refused. This comes before the dry run, so an unknown
  // name is an error there as well.
  if (a.name != "default") {
    out::print_error("Unknown mapping preset. Valid preset: default");
    co_return 1;
  }
  // Shows the program's built-in default table without asking the adapter.
  if (a.dry_run) {
    print_mapping_v7(json_of(link.json, ctx), Table::default_template());
    co_return 0;
  }
  // The preset is applied by telling the adapter to reset itself; the built-in template shown by
  // the dry run is not sent.
  const int reset = co_await mapping_reset(link, ctx);
  // A failed reset returns its own status and skips the read-back, which would otherwise show a
  // table that was not reset.
  if (reset != 0 || !a.readback) co_return reset;
  // The read-back opens the adapter anew through mapping_get, and its status becomes the status of
  // the command.
  co_return co_await mapping_get(link, ctx);
}

asio::awaitable<int> run_set(const Jc2DeviceArgs& link, const cj::Jc2MappingSetArgs& a, app::Context& ctx) {
  const EditNames names{"mapping set read", "mapping set write", "mapping_set", "JC2 v0.07 mapping switches updated."};
  // Captures the arguments by reference, which holds because the edit is awaited in this coroutine
  // and the change is not kept beyond it.
  me::Change change = [&a](Table& t) { return apply_set(t, a); };
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  co_return co_await edit_table(ctx, link.device_id, json_of(link.json, ctx), store, names, std::move(change));
}

asio::awaitable<int> run_bind(const Jc2DeviceArgs& link, const cj::Jc2MappingBindArgs& a, app::Context& ctx) {
  // The values are matched by position, so their order must follow the members of BindOptions.
  const pj::BindOptions options{a.scale, a.value, a.sensitivity, a.invert, a.param, a.threshold, a.deadzone};
  // The entry is built from the words before the adapter is opened, so a bad target or source
  // gives status 1 with nothing read or written.
  auto entry = pj::bind_mapping(a.target, a.source, a.to, options);
  if (!entry) {
    out::print_error("Invalid mapping bind: " + mw::bind_text(entry.error()));
    co_return 1;
  }
  const EditNames names{"mapping bind read", "mapping bind write", "mapping_bind", "JC2 v0.07 mapping bind updated."};
  // me::adding takes a list, so the single entry is wrapped in one; it returns the change that
  // edit_table applies to the table read from the adapter.
  auto change = me::adding({*entry}, a.append, std::string(table_full));
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  co_return co_await edit_table(ctx, link.device_id, json_of(link.json, ctx), store, names, std::move(change));
}

asio::awaitable<int> run_vector(const Jc2DeviceArgs& link, const cj::Jc2MappingVectorArgs& a, app::Context& ctx) {
  // Settles the x and y amounts from either the axis values or the direction options. This is a
  // separate step because its refusal must come before the entries are built.
  auto axes = pj::resolve_vector_axes(a.x, a.y, a.left, a.right, a.up, a.down);
  if (!axes) {
    out::print_error("Invalid mapping vector: " + mw::bind_text(axes.error()));
    co_return 1;
  }
  // Uses the settled axes, and fails with the same prefix and status as the step above, so both
  // read as one kind of bad input.
  auto added = pj::bind_mouse_vector(a.target, a.source, axes->x, axes->y, a.deadzone);
  if (!added) {
    out::print_error("Invalid mapping vector: " + mw::bind_text(added.error()));
    co_return 1;
  }
  const EditNames names{"mapping vector read", "mapping vector write", "mapping_vector",
                        "JC2 v0.07 mapping vector updated."};
  // The entries are moved into the change, so `added` must not be read after this line.
  auto change = me::adding(std::move(*added), a.append, std::string(table_full));
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  co_return co_await edit_table(ctx, link.device_id, json_of(link.json, ctx), store, names, std::move(change));
}

}  // namespace

app::Subcommands mapping_subcommands() {
  using cj::word_row;
  // Each row ties a word to its argument set-up, its reader and its handler at compile time. The
  // array is static so that the returned value may go on referring to it after the call.
  static constexpr app::Subcommand rows[] = {
      cj::row<mapping_link_arguments, Link::read, mapping_get>("get", "Read v0.07 mapping from the Ondrel"),
      cj::row<mapping_link_arguments, Link::read, mapping_reset>("reset", "Reset v0.07 mapping to firmware defaults"),
      word_row<Link, cj::mapping_file_arguments, cj::read_mapping_file, run_export>(
          "export", "Export v0.07 mapping JSON from the Ondrel"),
      word_row<Link, cj::mapping_import_arguments, cj::read_mapping_import, run_import>(
          "import", "Import v0.07 mapping JSON to the Ondrel"),
      cj::row<mapping_validate_arguments, read_mapping_validate, mapping_validate>(
          "validate", "Validate a v0.07 mapping JSON file locally"),
      word_row<Link, cj::mapping_preset_arguments, cj::read_mapping_preset, run_preset>("preset",
                                                                                        "Apply a named preset"),
      word_row<Link, cj::mapping_file_arguments, cj::read_mapping_file, run_diff>(
          "diff", "Diff a mapping JSON file against the device"),
      word_row<Link, cj::mapping_set_arguments, cj::read_mapping_set, run_set>(
          "set", "Edit common v0.07 top-level mapping switches"),
      word_row<Link, cj::mapping_bind_arguments, cj::read_mapping_bind, run_bind>(
          "bind", "Bind one named JoyCon2 source to one named output target"),
      word_row<Link, cj::mapping_vector_arguments, cj::read_mapping_vector, run_vector>(
          "vector", "Map one stick direction or button to a mouse movement vector"),
  };
  return rows;
}

}  // namespace zv::cli::commands::ondrel::jc2
