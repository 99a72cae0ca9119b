#pragma once
// The macro words: the words after `macro <sub>` of the local session and after `sub` of the
// daemon's `peripheral.macro` (which the daemon-backed session calls). One reader per word, over
// the words as typed; where the two front ends' rules or texts differ, the reader takes the
// front end's `Dialect`. A refusal is the front end's own text, and the front end decides what it
// does with it. `macro set` reads into the fields record the one-shot `ble macro set` and `ondrel
// macro set` grammars fill too.

#include <cstdint>
#include <span>
#include <string>

#include <zv/adapter_words/dialect.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/adapter_words/values.hpp>
#include <zv/protocol/ondrel_macro.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::adapter_words {

// `set <name> --trigger <native> [--tap <native>]... [options]`. The words left to right: a value
// option (--trigger, --tap, --target, --on, --tap-ms, --gap-ms, --hold-ms, --deadzone,
// --threshold) takes the next word whatever it is, or the text after the first "=" of
// "--option=value"; --passthrough, --dry-run and --readback are flags (no "=" form); another
// word beginning with "--" is "unknown macro set option: {word}"; the first other word is the
// name, a second one "unexpected macro set argument: {word}". A repeated option replaces the
// earlier value, --tap adds a step. At the end, no name is "usage: macro set <name> --trigger
// <native> --tap <native>", then no trigger "macro set requires --trigger <native>"; no --tap is
// the build's refusal, not the reader's.
// The session: a value option as the last word is "{option} requires a value", except a last
// --trigger, which forgets the trigger given before it; the numbers fail with the standard parse
// reasons ("number too large to fit in target type").
// The daemon: "missing value after {option}"; a time that is not an optional "+" and digits up
// to 65535 is "{option} must be an integer"; a deadzone or threshold "invalid {deadzone|
// threshold} '{value}': {reason}".
WordResult<protocol::ondrel_macro::MacroSetFields> read_macro_set(Words words, Dialect d);

// A refusal of one macro's parts as every front end words it (the one-shot `macro set`, the
// session and the daemon name the options alike): "macro set requires at least one --tap
// <native>", "--deadzone only applies to JoyCon2 stick-direction triggers", "--deadzone only
// applies to stick-direction triggers", "--threshold only applies to Xbox LT/RT trigger
// sources", "--deadzone must be in the range 5..90"; a part refused whatever the options as its
// grammar's own sentence.
std::string macro_spec_text(const protocol::ondrel_macro::MacroSpecError& error);

// The one macro of `macro set`, finalized: its trigger over the taps' frames and a closing
// frame, or its refusal as macro_spec_text words it. The session takes a deadzone only with a
// Joy-Con 2 stick direction (as the one-shot commands); the daemon also with an NS Pro or Xbox
// stick source.
WordResult<protocol::ondrel_macro::OndrelMacroV1Config> build_macro_set(
    const protocol::ondrel_macro::MacroSetFields& fields, Dialect d);

// `import` (and `apply`), `export`, `diff` and `validate`, read as FileMode::import, ::plain
// and ::device_rules: the file they read or write, and for import the flags, each found as a
// whole word anywhere among the words.
struct MacroFile : FileOptions {
  bool merge = false;
  bool operator==(const MacroFile&) const = default;
};
// The session: "--file" followed by the path ("--file requires a path" when none follows) or
// "--file=<path>", wherever it stands, else the first word that does not begin with "--"; other
// words beginning with "--" are passed over; no path is "usage: macro
// <import|export|diff|validate> --file <path>".
// The daemon: the file options of its file words (read_file_options of mapping.hpp); import
// takes --merge, --dry-run and --readback, validate --for-device, export and diff none.
WordResult<MacroFile> read_macro_file(Words words, FileMode mode, Dialect d);

// `reset`: --readback as a whole word anywhere; other words are passed over.
struct MacroReset {
  bool readback = false;
  bool operator==(const MacroReset&) const = default;
};
MacroReset read_macro_reset(Words words);

}  // namespace zv::adapter_words
