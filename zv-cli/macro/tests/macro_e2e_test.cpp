// End-to-end: `ondrel macro` against the virtual USB adapter process and `ble macro` against the
// virtual BLE adapter process, each command a run of the built program. The adapters keep their
// macro store between the program's runs, as the real adapter keeps it in flash.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/protocol/ondrel_macro_action.hpp>
#include <zv/testkit/program_runner.hpp>

#include "../../ondrel/tests/usb_program.hpp"

namespace zv::cli::testing {
namespace macro_e2e_test {

using nlohmann::json;
namespace om = zv::protocol::ondrel_macro;
using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name other than "jump" whose macro_id is that of "jump".
std::string twin_of_jump() {
  for (int i = 0;; ++i) {
    std::string candidate = "m" + std::to_string(i);
    if (om::macro_id_hash(candidate) == om::macro_id_hash("jump")) return candidate;
  }
}

// A stored configuration: macro 7 (mouse.left plays key.a) with the given capability bits.
std::string stored_config(TempDir& dir, std::uint16_t capability_bits) {
  om::MacroSpec spec;
  spec.name = "seven";
  spec.trigger = "mouse.left";
  spec.tap = {"key.a"};
  auto config = *om::build_macro_config(spec);
  config.triggers[0].macro_id = 7;
  config.capability_bits = capability_bits;
  config.finalize();
  const auto path = (dir.path() / "stored.json").string();
  std::ofstream(path) << config.serialize();
  return path;
}

std::vector<std::uint64_t> macro_ids(const std::string& list_json) {
  std::vector<std::uint64_t> ids;
  for (const auto& t : json::parse(list_json)) ids.push_back(t["macro_id"]);
  return ids;
}

// ---- USB ------------------------------------------------------------------------------------

TEST(OndrelMacroProgram, ExportEditImportDiffRoundTrip) {
  TempDir files;
  UsbProgram p({"--firmware", "0.12.2", "--macro-config", stored_config(files, 0x71)});
  const auto file = (files.path() / "out" / "macros" / "a.json").string();

  auto set = p.run({"ondrel", "macro", "set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, green("Ondrel macro 'jump' written."));
  auto list = p.run({"ondrel", "macro", "list", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(macro_ids(list.out), (std::vector<std::uint64_t>{7, 1042}))
      << "the stored macro is kept, the new one follows";

  auto exported = p.run({"ondrel", "macro", "export", "--file", file});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, green("Ondrel macro config exported to '" + file + "'."));
  auto same = p.run({"ondrel", "macro", "diff", "--file", file, "--json"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(json::parse(same.out)["same"]);

  // Edit: macro 1042 fires on hold; counts and checksum are left stale on purpose.
  auto doc = json::parse(read_file(file));
  doc["triggers"][1]["activator"] = "hold";
  std::ofstream(file) << json{{"ondrel_macro", doc}}.dump(2);
  auto differs = p.run({"ondrel", "macro", "diff", "--file", file});
  ASSERT_EQ(differs.status, 0) << differs.err;
  EXPECT_TRUE(differs.out.starts_with("\x1b[33mOndrel macro config differs from file.")) << differs.out;

  auto imported = p.run({"ondrel", "macro", "import", "--file", file, "--json"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "{\n  \"action\": \"macro_import\",\n  \"merge\": false,\n  \"result\": \"ok\"\n}\n");
  auto now = p.run({"ondrel", "macro", "diff", "--file", file});
  EXPECT_EQ(now.out, green("Ondrel macro config matches file."));

  auto show = p.run({"ondrel", "macro", "show", "jump"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out, cyan("macro_id=1042") + dim("  trigger: mod:0x01") + dim("  frames : 2..4"));
  auto table = p.run({"ondrel", "macro", "get"});
  EXPECT_NE(table.out.find("| 1042     | kbm    | mod:0x01   | 2         | 2 frames |"), std::string::npos)
      << table.out;
  auto missing = p.run({"ondrel", "macro", "show", "nothing", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, red("Ondrel macro not found: nothing"));

  // A merged file keeps every stored macro and appends its own.
  auto extra = json::parse(read_file(file))["ondrel_macro"];
  extra["triggers"] = json::array({extra["triggers"][0]});
  extra["triggers"][0]["macro_id"] = 99;
  std::ofstream(file) << extra.dump();
  auto merged = p.run({"ondrel", "macro", "import", "--file", file, "--merge", "--json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(json::parse(merged.out)["merge"]);
  EXPECT_EQ(macro_ids(p.run({"ondrel", "macro", "list", "--json"}).out), (std::vector<std::uint64_t>{7, 1042, 99}));

  auto reset = p.run({"ondrel", "macro", "reset", "--readback", "--json"});
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_TRUE(json::parse(reset.out)["triggers"].empty());
}

TEST(OndrelMacroProgram, RefusalsWriteNothing) {
  TempDir files;
  const std::string stored = stored_config(files, 0x01);
  struct Case {
    std::string what;
    std::vector<std::string> adapter;
    std::vector<std::string> before;  // a command that must succeed first
    std::vector<std::string> command;
    int status;
    std::string err_part;
    std::vector<std::uint64_t> ids_after;
  };
  const std::string twin = twin_of_jump();
  const Case cases[] = {
      {"a failed read stops set",
       {"--macro-fail-info", "1"},
       {},
       {"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space"},
       1,
       "Ondrel macro merge read failed: device rejected request",
       {7}},
      {"capability",
       {},
       {},
       {"set", "pad", "--trigger", "jc2.right.a", "--tap", "key.space"},
       2,
       "This Ondrel firmware does not support JoyCon2-triggered macros. Upgrade to v0.12.2 or newer.",
       {7}},
      {"name collision",
       {},
       {"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space"},
       {"set", twin, "--trigger", "mod.shift", "--tap", "key.b"},
       2,
       "macro name '" + twin + "' has the same macro_id 1042 as the macro 'jump' on this Ondrel",
       {7, 1042}},
      {"old firmware", {"--firmware", "0.11.9"}, {}, {"get"}, 1, "Firmware v0.11.9 does not support Ondrel macro", {}},
      {"a deadzone on a key trigger",
       {},
       {},
       {"set", "jump", "--trigger", "key.a", "--tap", "key.space", "--deadzone", "20"},
       2,
       "--deadzone only applies to JoyCon2 stick-direction triggers",
       {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> adapter{"--macro-config", stored};
    adapter.insert(adapter.end(), c.adapter.begin(), c.adapter.end());
    if (std::find(adapter.begin(), adapter.end(), "--firmware") == adapter.end())
      adapter.insert(adapter.end(), {"--firmware", "0.12.2"});
    UsbProgram p(adapter);
    auto prefix = [](std::vector<std::string> words) {
      words.insert(words.begin(), {"ondrel", "macro"});
      return words;
    };
    if (!c.before.empty()) {
      auto first = p.run(prefix(c.before));
      ASSERT_EQ(first.status, 0) << first.err;
    }
    auto r = p.run(prefix(c.command));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    if (c.ids_after.empty()) continue;
    auto list = p.run({"ondrel", "macro", "list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(macro_ids(list.out), c.ids_after);
  }
}

TEST(OndrelMacroProgram, OfflineSubcommands) {
  TempDir files;
  UsbProgram p;  // never reached: these need no adapter
  const auto big = (files.path() / "big.json").string();
  auto config = om::OndrelMacroV1Config::new_empty();
  config.frames.resize(1);
  for (int i = 0; i < 25; ++i) {
    om::OndrelMacroTriggerV1 t;
    t.frame_count = 1;
    t.macro_id = static_cast<std::uint16_t>(i + 1);
    config.triggers.push_back(t);
  }
  std::ofstream(big) << config.serialize();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_part;
    std::string err_part;
  };
  const Case cases[] = {
      {{"validate", "--file", big}, 2, "", "too many triggers"},
      {{"import", "--file", big, "--dry-run"}, 2, "", "too many triggers"},
      {{"validate", "--file", stored_config(files, 1), "--json"}, 0, "\"result\": \"ok\"", ""},
      {{"diff", "--file", "/nonexistent/x.json"}, 2, "", "Failed to read '/nonexistent/x.json': "},
      {{"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space", "--target", "ps5"},
       2,
       "",
       "unknown macro target 'ps5' (expected kbm|nspro|xbox360)"},
      {{"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space", "--dry-run"}, 0, "\"macro_id\": 1042", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"ondrel", "macro"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[2]);
    auto r = p.run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

// ---- BLE ------------------------------------------------------------------------------------

// zv_virtual_adapter on a socket of its own, writing first on every link unless `greets` is
// false.
class BleAdapter : public AdapterProgram {
 public:
  explicit BleAdapter(std::vector<std::string> args, bool greets = true)
      : AdapterProgram(ZV_VIRTUAL_ADAPTER_PROGRAM, "ZENTRAVOKE_BLE_BACKEND", greeting(greets, std::move(args))) {}
  ProgramResult run(std::vector<std::string> words, bool json = false, const std::string& wait = "5") const {
    std::vector<std::string> args;
    if (json) args.push_back("--json");
    args.insert(args.end(), {"ble", "macro"});
    args.insert(args.end(), words.begin(), words.end());
    if (words[0] != "validate") args.insert(args.end(), {"--session-key", "0011223344556677", "--wait", wait});
    return AdapterProgram::run(args);
  }
  const std::filesystem::path& dir() const { return home(); }

 private:
  static std::vector<std::string> greeting(bool greets, std::vector<std::string> args) {
    if (greets) args.insert(args.begin(), "--greet");
    return args;
  }
};

TEST(BleMacroProgram, SetExportEditImportDiffAndReset) {
  TempDir files;
  BleAdapter a({"--macro-config", stored_config(files, 0x71)});
  const auto file = (a.dir() / "m.json").string();

  auto set = a.run({"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("Ondrel link live."), std::string::npos) << set.out;
  EXPECT_TRUE(set.out.ends_with("\x1b[32m✔\x1b[39m Ondrel macro 'jump' written via BLE.\n")) << set.out;

  auto exported = a.run({"export", "--file", file}, true);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "{\"action\":\"macro_export\",\"file\":\"" + file + "\",\"ok\":true}\n");
  EXPECT_EQ(exported.err, "") << "no progress lines in JSON mode";
  auto doc = json::parse(read_file(file));
  ASSERT_EQ(doc["triggers"].size(), 2u);
  doc["triggers"].erase(0);  // drop macro 7
  std::ofstream(file) << doc.dump(2);

  auto differs = a.run({"diff", "--file", file}, true);
  ASSERT_EQ(differs.status, 0) << differs.err;
  auto d = json::parse(differs.out);
  EXPECT_FALSE(d["same"]);
  EXPECT_EQ(d["device_triggers"], 2);
  EXPECT_EQ(d["file_triggers"], 1);

  auto imported = a.run({"import", "--file", file});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(imported.out.ends_with("\x1b[39m Ondrel macro config imported via BLE.\n")) << imported.out;
  auto same = a.run({"diff", "--file", file}, true);
  EXPECT_TRUE(json::parse(same.out)["same"]) << same.out << same.err;
  auto list = a.run({"list"}, true);
  EXPECT_EQ(macro_ids(list.out), (std::vector<std::uint64_t>{1042}));

  auto reset = a.run({"reset"}, true);
  EXPECT_EQ(reset.out, "{\"action\":\"macro_reset\",\"ok\":true}\n");
}

TEST(BleMacroProgram, RefusedReadCollisionAndCapabilityWriteNothing) {
  TempDir files;
  BleAdapter a({"--macro-config", stored_config(files, 0x01), "--macro-fail-info", "1"});
  auto refused = a.run({"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space"}, true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: Ondrel macro info failed (status=0x05)\n");
  EXPECT_EQ(macro_ids(a.run({"list"}, true).out), (std::vector<std::uint64_t>{7})) << "nothing was written";

  auto jc2 = a.run({"set", "pad", "--trigger", "jc2.right.a", "--tap", "key.space"}, true);
  EXPECT_EQ(jc2.status, 1);
  EXPECT_EQ(jc2.err,
            "Error: This Ondrel firmware does not support JoyCon2-triggered macros. Upgrade to v0.12.2 or newer.\n");

  ASSERT_EQ(a.run({"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space"}, true).status, 0);
  auto twin = a.run({"set", twin_of_jump(), "--trigger", "mod.shift", "--tap", "key.b"}, true);
  EXPECT_EQ(twin.status, 1);
  EXPECT_NE(twin.err.find("has the same macro_id 1042 as the macro 'jump'"), std::string::npos) << twin.err;
  EXPECT_EQ(macro_ids(a.run({"list"}, true).out), (std::vector<std::uint64_t>{7, 1042}));

  // A refused option fails the command; only the option's own line is printed.
  auto target = a.run({"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space", "--target", "ps5"});
  EXPECT_EQ(target.status, 1);
  EXPECT_EQ(target.err, red("unknown macro target 'ps5' (expected kbm|nspro|xbox360)"));
  auto target_json = a.run({"set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space", "--target", "ps5"}, true);
  EXPECT_EQ(target_json.status, 1);
  EXPECT_EQ(target_json.out, "{\n  \"error\": \"unknown macro target 'ps5' (expected kbm|nspro|xbox360)\"\n}\n");

  auto bad = a.run({"validate", "--file", (files.path() / "none.json").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("Error: Failed to read '")) << bad.err;
}

// `--wait` is the command's wait for the adapter, not each request's: against an adapter that
// never writes first, a read of many chunks waits it out once, then sends each request as soon
// as the adapter has subscribed, instead of waiting it out again for every chunk.
TEST(BleMacroProgram, WaitBoundsTheWholeCommandAgainstAnAdapterThatDoesNotWriteFirst) {
  TempDir files;
  BleAdapter a({"--macro-config", stored_config(files, 0x71)}, false);
  auto get = a.run({"get"}, false, "2");
  ASSERT_EQ(get.status, 0) << get.out << get.err;
  const std::string warning = "Ondrel did not write within 2s — sending anyway.";
  std::size_t warnings = 0;
  for (auto at = get.err.find(warning); at != std::string::npos; at = get.err.find(warning, at + 1)) ++warnings;
  // On a slow machine the whole wait can pass before the first run even advertises ("waiting up
  // to 0s" from the start); then no run waits and none warns. Either way it is never waited twice.
  const auto first_wait = get.out.find("waiting up to ");
  ASSERT_NE(first_wait, std::string::npos) << get.out;
  const bool first_run_waited = get.out.compare(first_wait, 16, "waiting up to 0s") != 0;
  EXPECT_EQ(warnings, first_run_waited ? 1u : 0u) << "the wait was taken again by a later request:\n" << get.err;
  std::size_t requests = 0;
  for (auto at = get.out.find("Sent 0x0b"); at != std::string::npos; at = get.out.find("Sent 0x0b", at + 1)) ++requests;
  EXPECT_GT(requests, 2u) << "an info request and several chunk reads";
  EXPECT_NE(get.out.find("waiting up to 0s for Ondrel"), std::string::npos) << get.out;
  EXPECT_NE(get.out.find("Ondrel macro v0.12 config"), std::string::npos) << get.out;
}

}  // namespace macro_e2e_test
}  // namespace zv::cli::testing
