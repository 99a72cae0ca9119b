// The local session's Joy-Con 2, mapping, macro and firmware groups, the full-screen view's
// line runner and the batch runner, against the virtual adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include "session_rig.hpp"

namespace zv::cli::commands::ble::session::testing {
namespace groups_test {

using Bytes = std::vector<std::uint8_t>;

// One rig runs the rows in order, so the adapter's link state carries from row to row: "activate
// --side Left" expects ONE_SCANNING and "detail" expects ONE_IDLE because of the rows before them.
// Moving a row, or adding one that connects or disconnects a side, can change what later rows
// print.
TEST(Jc2Group, LinkCommandsAndTheirRequests) {
  SessionRig rig;
  // The sub-command is written in decimal, and params is compared as the whole payload, so an
  // extra or missing byte fails the row.
  struct Case {
    std::string_view why, line, printed;
    std::uint8_t sub;
    Bytes params;
  };
  // A side is numbered per sub-command. For 1, both is 0, left is 1 and right is 2; for 4, left is
  // 0 and right is 1. That is why "left off" expects {0} while "activate --side Left" expects {1}.
  const Case cases[] = {
      {"both on has no parameter", "jc2 both on", "JC2 both on", 1, {}},
      {"left off disconnects side 0", "jc2 left OFF", "JC2 left off", 4, {0}},
      {"right on activates side 2", "jc2 right on", "JC2 right on", 1, {2}},
      {"rumble defaults", "jc2 rumble", "JC2 rumble short (both)", 10, {3, 0xff}},
      {"imu off on the right", "jc2 imu off --right", "JC2 IMU disabled (right)", 12, {0, 1}},
      {"activate scans both", "jc2 activate", "JC2 activated (both) — scanning for JoyCon2 devices", 1, {0}},
      {"a link that holds a controller was active",
       "jc2 activate --side Left",
       "JC2 already active (ONE_SCANNING)",
       1,
       {1}},
      {"rumble effect and side", "jc2 rumble long --side left", "JC2 rumble long (left)", 10, {1, 0}},
      {"passthrough off", "jc2 passthrough off", "JC2 passthrough disabled", 9, {0}},
      {"disconnect one side", "jc2 disconnect --side=right", "JC2 right disconnected", 4, {1}},
      {"stop-scan", "jc2 stop-scan", "JC2 scan stopped", 5, {}},
      {"detail prints the record", "jc2 detail", "JC2 detail: state=ONE_IDLE (left=connected, right=connected)", 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = rig.line(std::string(c.line));
    // An ASSERT leaves the whole test, so after a failing row the later rows, which depend on its
    // state, are not run.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(contains(r.printed.out, c.printed)) << r.printed.out;
    // The last request is the one judged, which ties the printed text to the command that was
    // really sent.
    EXPECT_EQ(rig.adapter->jc2().requests().back(), c.sub);
    EXPECT_EQ(rig.adapter->jc2().last_params(c.sub), c.params);
  }
  // A new rig is needed to see the starting state, since the rows above have already altered the
  // first one's link.
  SessionRig fresh;
  auto detail = fresh.line("jc2 status");
  ASSERT_TRUE(detail.ok()) << detail.error();
  EXPECT_TRUE(contains(detail.printed.out, "JC2 state = BOTH_CONNECTED (left=connected, right=connected)"))
      << detail.printed.out;
  auto family = rig.line("jc2 family");
  ASSERT_TRUE(family.ok());
  EXPECT_TRUE(contains(family.printed.out, "JC2 family: left=original_path"));
}

// Each fault is armed with a count of 1 just before the line it should hit, and must be used up by
// that line. The later expectations rely on this: stop-scan has to time out rather than be
// refused, and resume-scan has to succeed after the dropped reply.
TEST(Jc2Group, RefusalsAndSilenceFailTheLine) {
  SessionRig rig;
  rig.adapter->faults().refuse_jc2 = 1;
  EXPECT_EQ(rig.line("jc2 deactivate").error(), "JC2 deactivate failed, status=0x05");
  rig.adapter->faults().refuse_jc2 = 1;
  EXPECT_EQ(rig.line("jc2 family").error(), "JC2 family query failed, status=0x05");
  // The count is taken before the bad side is tried, so an equal count afterwards proves that the
  // side is checked before anything is sent.
  const auto sent = rig.adapter->jc2().requests().size();
  EXPECT_EQ(rig.line("jc2 activate up").error(), "unknown JC2 side: up (use left|right|both)");
  EXPECT_EQ(rig.adapter->jc2().requests().size(), sent) << "a refused side sends nothing";
  rig.adapter->faults().drop_replies = 1;
  EXPECT_EQ(rig.line("jc2 stop-scan").error(), "timeout waiting for JC2 ACK (sub=0x05)");
  // The wait has to go on past an acknowledgement with another sub-command; taking the first one
  // to arrive would credit this request with someone else's answer.
  rig.adapter->faults().foreign_acks = 1;
  auto r = rig.line("jc2 resume-scan");
  EXPECT_TRUE(r.ok()) << "an acknowledgement of another sub-command is skipped: " << r.error();
}

// A set starts with a query, changes the named fields in the record it got and writes that record
// back. The checks look at the adapter's stored bytes as well as the printed text.
TEST(Jc2Group, ImuSettingsReadModifyWrite) {
  SessionRig rig;
  auto get = rig.line("jc2 imu-aim");
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_TRUE(contains(get.printed.out, "JC2 IMU aim enabled: false"));

  // The long target name is matched as an alias and printed as "nspro". The mode and IMU side in
  // the output were not given on the line, and the set also turns on an aim that the query above
  // showed as disabled.
  auto set = rig.line("jc2 imu-aim set --sensitivity 3 --target Nintendo_Switch");
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_TRUE(contains(set.printed.out, "JC2 IMU aim enabled: target=nspro mode=hold imu=right"));
  // Sensitivity is stored in thousandths, low byte first: 3 becomes 3000, or 0x0BB8, so byte 8 is
  // 0xB8 and byte 9 is 0x0B. Byte 1 is the enabled flag and byte 2 the target.
  const auto aim = rig.adapter->jc2().imu_record(zv::protocol::jc2::Jc2SubCommand::QUERY_IMU_AIM_CONFIG);
  EXPECT_EQ(aim[1], 1);
  EXPECT_EQ(aim[2], 2);
  EXPECT_EQ(aim[8] | (aim[9] << 8), 3000);

  // 91 is one above the top of the range. The check comes after the query and before the write, so
  // the count grows by one, not by two.
  const auto before = rig.adapter->jc2().requests().size();
  EXPECT_EQ(rig.line("jc2 imu-aim set --deadzone=91").error(), "deadzone must be in the range 0..90");
  EXPECT_EQ(rig.adapter->jc2().requests().size(), before + 1) << "only the query went out";

  // The word "default" is accepted in place of a number and is shown as "inherit".
  auto mouse = rig.line("jc2 imu-mouse set --sensitivity default");
  ASSERT_TRUE(mouse.ok()) << mouse.error();
  EXPECT_TRUE(mouse.printed.out.find("sensitivity=inherit") != std::string::npos);

  // In the record {2, 5, 7} the 2 is the channel and the 7 the new sensitivity; the 5 in the
  // middle does not come from the line.
  auto channel = rig.line("jc2 imu-channel set 2 --stab-sensitivity 7");
  ASSERT_TRUE(channel.ok()) << channel.error();
  EXPECT_EQ(rig.adapter->jc2().imu_record(zv::protocol::jc2::Jc2SubCommand::QUERY_IMU_GESTURE_CONFIG), (Bytes{2, 5, 7}));
  // Here "-1" is taken as the option's value, not as another option, and then fails as a number
  // because a minus sign is not a digit.
  EXPECT_EQ(rig.line("jc2 imu-channel set --stab-sensitivity -1").error(), "invalid digit found in string");
}

TEST(Jc2Group, MappingTransfersHonourTheAdaptersChunkSize) {
  SessionRig rig;
  auto bind = rig.line("jc2 mapping bind --target kbm --source right.a --to key:space");
  ASSERT_TRUE(bind.ok()) << bind.error();
  EXPECT_TRUE(contains(bind.printed.out, "JC2 v0.07 mapping bind updated via BLE session."));
  // The limit is on the largest chunk of the whole transfer, so one oversized write fails this
  // even if the table arrives intact.
  EXPECT_LE(rig.adapter->jc2().tables().largest_write_chunk(), 48u);

  auto json = rig.line("jc2 mapping get --readback --json");
  ASSERT_TRUE(json.ok()) << json.error();
  // All of the output is parsed, so with --json nothing but the document may be printed; a stray
  // status line would make the parse throw.
  const auto doc = nlohmann::json::parse(json.printed.out);
  EXPECT_EQ(doc["action"], "mapping_get");

  auto dry = rig.line("jc2 mapping preset --dry-run --json");
  ASSERT_TRUE(dry.ok()) << dry.error();
  EXPECT_TRUE(contains(dry.printed.out, "mapping_preset_dry_run"));
  EXPECT_EQ(rig.line("jc2 mapping preset fancy").error(), "unknown mapping preset 'fancy'; valid preset: default");
  EXPECT_EQ(rig.line("jc2 mapping reset --verbose").error(), "unknown option: --verbose");

  auto sw = rig.line("jc2 disable button right.a");
  ASSERT_TRUE(sw.ok()) << sw.error();
  EXPECT_TRUE(contains(sw.printed.out, "JC2 source disabled."));
  EXPECT_EQ(rig.line("jc2 imu-priority").error(),
            "usage: jc2 imu-priority <right|left|first-active|none> [--readback]");
  // The option may come before the value, and the value is matched without regard to case: LEFT is
  // stored as 1.
  auto prio = rig.line("jc2 imu-priority --readback LEFT");
  ASSERT_TRUE(prio.ok()) << prio.error();
  EXPECT_TRUE(contains(prio.printed.out, "JC2 Mapping v0.07:")) << prio.printed.out;
  EXPECT_EQ(rig.adapter->jc2().tables().table().imu_priority, 1);
}

// `jc2 button` binds for the session's output device unless `--target` names another, a trigger
// pulled all the way, and replaces the entries of its key.
TEST(Jc2Group, ButtonShortcutBindsForTheOutputDevice) {
  namespace pj = protocol::jc2;
  // The rig's output device is what the shortcut falls back on, so the lines below without
  // --target must land in the Xbox 360 table.
  SessionRig rig(DeviceMode::Xbox360);
  auto& tables = rig.adapter->jc2().tables();
  auto trigger = rig.line("jc2 button right.zr rt");
  ASSERT_TRUE(trigger.ok()) << trigger.error();
  EXPECT_TRUE(contains(trigger.printed.out, "JC2 v0.07 mapping bind updated via BLE session."));
  // The short "rt" has to give the same entry as the full "trigger:rt" with a parameter of 255.
  // Comparing whole entries also covers the fields the line leaves to defaults.
  const auto expected = *pj::parse_source_and_target("xbox360", "right.zr", "trigger:rt", 100, 0, 255);
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was stored.
  ASSERT_FALSE(tables.table().entries.empty());
  EXPECT_EQ(tables.table().entries.back(), expected);

  const auto entries = tables.table().entries.size();
  // The source and target are the same as before, so the table must not grow; the parameter alone
  // changes, from 255 to 128.
  ASSERT_TRUE(rig.line("jc2 button right.zr rt --param 128").ok());
  EXPECT_EQ(tables.table().entries.size(), entries) << "the entry of the same key is replaced";
  EXPECT_EQ(tables.table().entries.back().param, 128);

  auto dry = rig.line("jc2 button right.a key:space --target kbm --dry-run");
  ASSERT_TRUE(dry.ok()) << dry.error();
  EXPECT_TRUE(contains(dry.printed.out, "JC2 Mapping v0.07:")) << "the table is shown";
  EXPECT_EQ(tables.table().entries.size(), entries) << "and not written";
  // rfind with position 0 matches only at the start, so this fixes the prefix of the message and
  // leaves the reason after it free.
  EXPECT_EQ(rig.line("jc2 button right.a key.space").error().rfind("invalid button shortcut: ", 0), 0u)
      << "a keyboard key has no place in the Xbox table";
}

// The table operations fail in the session's words, named by the request that failed; a write
// that cannot learn the adapter's chunk size sends nothing of the table.
TEST(Jc2Group, TableFailuresInTheSessionsWords) {
  using Sub = protocol::jc2::Jc2SubCommand;
  // The adapter records requests as plain numbers, so the enum is converted before it is counted
  // among them.
  const auto code = [](Sub s) { return std::to_underlying(s); };
  // A line may hold the placeholder {file}, which the loop replaces with the path of a table
  // exported on the same rig. The fault is a function so that each row can arm a different
  // counter.
  struct Case {
    const char* why;
    std::string line;
    std::function<void(testkit::VirtualHostFaults&)> fault;
    std::string error;
  };
  const Case cases[] = {
      {"a refused info", "jc2 mapping get", [](auto& f) { f.refuse_jc2 = 1; },
       "JC2 MAPPING_V7_INFO failed, status=0x05"},
      {"an unanswered info", "jc2 mapping get", [](auto& f) { f.drop_replies = 1; },
       "timeout waiting for JC2 ACK (sub=0x0d)"},
      {"a refused reset", "jc2 mapping reset", [](auto& f) { f.refuse_jc2 = 1; },
       "JC2 RESET_MAPPING_V7 failed, status=0x05"},
      {"a refused legacy read", "jc2 read-mapping", [](auto& f) { f.refuse_jc2 = 1; },
       "JC2 read-mapping failed, status=0x05"},
      {"an import whose chunk size the adapter does not give", "jc2 mapping import {file}",
       [](auto& f) { f.refuse_jc2 = 1; }, "JC2 MAPPING_V7_INFO failed, status=0x05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A rig per row keeps an unused fault or a changed table from reaching the next row.
    SessionRig rig;
    const auto file = (testkit::test_home().path() / "maps" / "failing.json").string();
    // The export gives the import row a valid file, so that row can fail only over the chunk size.
    // It has to run before the fault is armed, or its own requests would use the fault up.
    ASSERT_TRUE(rig.line("jc2 mapping export --file " + file).ok());
    auto line = c.line;
    if (auto at = line.find("{file}"); at != std::string::npos) line.replace(at, 6, file);
    // Counting starts after the export, so just the requests of the line under test are searched
    // below.
    const auto before = rig.adapter->jc2().requests().size();
    c.fault(rig.adapter->faults());
    EXPECT_EQ(rig.line(line).error(), c.error);
    const auto sent = rig.adapter->jc2().requests();
    // The begin request opens a table write, so its absence after this point shows that the
    // transfer was not started.
    EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(),
                         code(Sub::WRITE_MAPPING_V7_BEGIN)),
              0)
        << "nothing of a table was written";
  }
}

// The steps form a round trip and need their order: the export writes the file that the diff,
// validate and import read. The diff says "same" because nothing changes the adapter's table in
// between.
TEST(Jc2Group, MappingFilesExportDiffValidate) {
  SessionRig rig;
  const auto file = (testkit::test_home().path() / "maps" / "table.json").string();
  auto exp = rig.line("jc2 mapping export --file " + file + " --json");
  ASSERT_TRUE(exp.ok()) << exp.error();
  EXPECT_TRUE(contains(exp.printed.out, R"("action":"mapping_export")"));
  auto diff = rig.line("jc2 mapping diff " + file + " --json");
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_TRUE(contains(diff.printed.out, R"("result":"same")")) << diff.printed.out;
  auto valid = rig.line("jc2 mapping validate --file=" + file);
  ASSERT_TRUE(valid.ok()) << valid.error();
  EXPECT_TRUE(contains(valid.printed.out, "JC2 Mapping v0.07"));
  auto imported = rig.line("jc2 mapping import " + file);
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_TRUE(contains(imported.printed.out, "JC2 v0.07 mapping imported via BLE session."));
}

// Two kinds of bad input end in a warning and a successful line, so the tests look at the error
// output and the request count; ok() alone would not tell them from a write.
TEST(Jc2Group, LegacyMappingRecord) {
  SessionRig rig;
  auto read = rig.line("jc2 read-mapping");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(contains(read.printed.out, "JC2 mapping read via BLE:"));

  auto patch = rig.line("jc2 set-mapping km_lstick_up=26");
  ASSERT_TRUE(patch.ok()) << patch.error();
  EXPECT_TRUE(contains(patch.printed.out, "JC2 mapping updated via BLE (checksum=0x"));
  // A patch the record does not take is a warning: the record is read, nothing is written.
  auto requests = rig.adapter->jc2().requests().size();
  // The value "abc" is found invalid only once the patch is applied to the record, which is why
  // one read goes out first.
  auto invalid = rig.line("jc2 set-mapping --field km_lstick_up=abc");
  ASSERT_TRUE(invalid.ok()) << invalid.error();
  EXPECT_TRUE(contains(invalid.printed.err, "mapping patch produced invalid config: ")) << invalid.printed.err;
  EXPECT_EQ(rig.adapter->jc2().requests().size(), requests + 1) << "only the read went out";

  const auto five = (testkit::test_home().path() / "five.json").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next line reads it. The text is valid JSON but not an object.
  std::ofstream(five) << "5";
  requests = rig.adapter->jc2().requests().size();
  auto neither = rig.line("jc2 write-mapping " + five);
  ASSERT_TRUE(neither.ok()) << neither.error();
  EXPECT_TRUE(contains(neither.printed.err,
                       "mapping JSON is not a full config or valid patch: the file must hold a JSON object"))
      << neither.printed.err;
  EXPECT_FALSE(contains(neither.printed.out, "JC2 mapping written via BLE")) << "no write is reported";
  // Unlike the bad patch above, a file of the wrong shape is turned down before the record is even
  // read.
  EXPECT_EQ(rig.adapter->jc2().requests().size(), requests) << "nothing read or written";

  const auto version = (testkit::test_home().path() / "version.json").string();
  // An object with a single field is accepted where the bare number was not, so the file need not
  // spell out the whole record.
  std::ofstream(version) << R"({"version": 2})";
  auto written = rig.line("jc2 write-mapping --file=" + version);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(contains(written.printed.out, "JC2 mapping written via BLE"));
}

// A set reads the adapter's macros, adds its own and writes the result, so after "jump" and "fire"
// there are two triggers; a set that wrote its macro alone would leave one.
TEST(MacroGroup, SetMergesIntoTheAdaptersMacros) {
  SessionRig rig;
  auto set = rig.line("macro set jump --trigger key.space --tap key.space");
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_TRUE(contains(set.printed.out, "Ondrel macro 'jump' written."));
  auto second = rig.line("macro set fire --trigger mouse.left --tap key.f");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(rig.adapter->macros().config().triggers.size(), 2u);
  auto list = rig.line("macro list");
  ASSERT_TRUE(list.ok()) << list.error();

  EXPECT_EQ(rig.line("macro export").error(), "usage: macro <import|export|diff|validate> --file <path>");

  // The export must come before the reset: the diff compares it with the unchanged adapter, and
  // the apply afterwards needs the file as its source.
  const auto file = (testkit::test_home().path() / "macros" / "m.json").string();
  auto exp = rig.line("macro export --file=" + file);
  ASSERT_TRUE(exp.ok()) << exp.error();
  auto diff = rig.line("macro diff --file " + file);
  ASSERT_TRUE(diff.ok()) << diff.error();
  EXPECT_TRUE(contains(diff.printed.out, "Ondrel macro config matches file."));
  auto reset = rig.line("macro reset");
  ASSERT_TRUE(reset.ok()) << reset.error();
  auto imported = rig.line("macro apply " + file + " --merge");
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_TRUE(contains(imported.printed.out, "Ondrel macro config merged."));
}

// The write replaces the stored set, so going on without the read would drop "jump". The failed
// info therefore has to end the line, and the count stays at 1.
TEST(MacroGroup, SetStopsWhenTheAdaptersMacrosCannotBeRead) {
  SessionRig rig;
  ASSERT_TRUE(rig.line("macro set jump --trigger key.space --tap key.space").ok());
  rig.adapter->macros().fail_info(1);
  auto r = rig.line("macro set fire --trigger mouse.left --tap key.f");
  EXPECT_EQ(r.error(), "Ondrel macro info failed (status=0x05)");
  EXPECT_EQ(rig.adapter->macros().config().triggers.size(), 1u) << "the stored macro survives";
}

TEST(MacroGroup, FailuresAreNamedByTheRequestThatFailedAndOfflineWordsAskNothing) {
  const auto file = (testkit::test_home().path() / "macros" / "one.json").string();
  // The commit count separates a line that merely printed well from one that stored something; a
  // refused commit counts as 0.
  struct Case {
    const char* why;
    std::function<void(SessionRig&)> setup;
    std::string line;
    std::string outcome;  // "ok", or the line's failure
    std::string printed;  // in the output
    int commits;
  };
  // The dry-run rows arm a failing info on purpose: if such a line asked the adapter anything
  // about its macros it would fail, so "ok" proves it worked offline. The last two rows show that
  // a set commits once and a reset does not commit.
  const Case cases[] = {
      {"a refused commit: the firmware does not run the macro",
       [](SessionRig& r) { r.adapter->macros().refuse_commit = 1; },
       "macro set jump --trigger key.space --tap key.space",
       "Ondrel macro commit failed (status=0x01); target_not_implemented means v0.12 firmware executes KBM macros "
       "only",
       "", 0},
      {"an info left unanswered", [](SessionRig& r) { r.adapter->faults().drop_replies = 1; }, "macro list",
       "timeout waiting for Ondrel macro ACK (sub=0x20)", "", 0},
      {"a dry run asks nothing", [](SessionRig& r) { r.adapter->macros().fail_info(1); },
       "macro set jump --trigger key.space --tap key.space --dry-run", "ok", "\"macro_id\"", 0},
      {"an import's dry run does not read for its merge", [](SessionRig& r) { r.adapter->macros().fail_info(1); },
       "macro import " + file + " --dry-run --merge", "ok", "\"triggers\"", 0},
      {"a set with readback prints what the adapter holds", {},
       "macro set jump --trigger key.space --tap key.space --readback", "ok", "Ondrel macro v0.12 config", 1},
      {"a reset with readback", {}, "macro reset --readback", "ok", "Ondrel macro v0.12 config", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SessionRig rig;
    // The export supplies the file for the import row and runs before the setup, since it would
    // otherwise meet the fault meant for the tested line.
    ASSERT_TRUE(rig.line("macro export --file " + file).ok());
    // Rows without a fault hold an empty function, and calling one would throw.
    if (c.setup) c.setup(rig);
    auto r = rig.line(c.line);
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.outcome);
    EXPECT_TRUE(contains(r.printed.out, c.printed)) << r.printed.out;
    EXPECT_EQ(rig.adapter->macros().commits(), c.commits);
  }
}

// Without a connected device the second word is the target, so a third is one too many and "b" is
// named.
TEST(DfuGroup, FlashArgumentsAndUsage) {
  SessionRig rig;
  EXPECT_EQ(rig.line("dfu flash fw.zip").error(),
            "dfu flash needs a target: dfu flash <file> <target> [--test|--confirm|--reset]");
  EXPECT_EQ(rig.line("dfu flash fw.zip a b").error(), "unknown dfu flash argument: b");
  // With a device id in the session the target is already known, so the same second word that was
  // a target before is now the unexpected argument.
  rig.session.device_id = "0A00FF0102030405";
  EXPECT_EQ(rig.line("dfu flash fw.zip other").error(), "unknown dfu flash argument: other");
}

// Every outcome comes back as text: "quit", "ok: " with the line, "error: " with the message, or a
// refusal for a command the view cannot host.
TEST(ViewLine, OutcomesBecomeTextAndTheLogKeeps200Lines) {
  SessionRig rig;
  ViewLog view;
  // The coroutine is driven to its end on the rig's own context, so each call returns finished
  // text and the log is up to date for the next check.
  auto run = [&](std::string line) { return run_on(rig.io, execute_view_line(std::move(line), rig.session, view)); };
  EXPECT_EQ(run("quit"), "quit");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run("Quit"), "quit");
  // Leading spaces and letter case are ignored when the command is recognised, and the monitor is
  // refused even with an option after it.
  EXPECT_EQ(run("  JC2 Monitor --json"), "jc2 monitor runs from the BLE REPL; exit this session TUI first.");
  EXPECT_EQ(run("bogus"), "error: unknown command: bogus (try 'help')");
  EXPECT_EQ(run("wait 0"), "ok: wait 0");
  (void)::testing::internal::GetCapturedStdout();
  (void)::testing::internal::GetCapturedStderr();
  // The log echoes the typed line behind "> ". This has to be checked before the loop below, which
  // pushes the oldest lines out.
  EXPECT_EQ(view.lines.front(), "> quit");
  for (int i = 0; i < 250; ++i) {
    // append_locked leaves the locking to its caller, so the view's mutex is held around each
    // append. With 250 appends the log passes its capacity of 200 and must drop lines to stay
    // there.
    std::lock_guard lk(view.m);
    view.append_locked("x");
  }
  EXPECT_EQ(view.lines.size(), ViewLog::capacity);
}

// Lines the runner hands out, answered by their first word: "ok" goes through, "fail" fails
// with a cause under its message, "quit" ends the session.
class ScriptedExecutor final : public LineExecutor {
 public:
  // Only the start of the line counts, so "quit now" also quits. The message and its cause are
  // kept apart, which lets the tests see whether a runner joins them: "fail 2" gives "fail 2
  // failed" and, with its cause, "fail 2 failed: the cause".
  asio::awaitable<LineResult<LineOutcome>> execute(std::string line) override {
    if (line.starts_with("fail")) co_return std::unexpected(LineError{line + " failed", {"the cause"}});
    if (line.starts_with("quit")) co_return Quit{};
    co_return Continue{};
  }
};

// A failed line ends a local batch, unreported (the session ends with it, causes and all); a
// daemon-backed batch reports it without its causes and goes on, and ends with the count of
// failed lines. Quit ends either early.
TEST(BatchRunner, ALocalBatchStopsAtItsFirstFailureADaemonBackedOneGoesOn) {
  // The ran list is what must reach the executor, in order; reported and not_reported are looked
  // for in the error output. The failure is the batch's final verdict, empty when no line failed.
  struct Case {
    std::string_view why, text;
    SessionKind kind;
    std::vector<std::string> ran;
    std::vector<std::string_view> reported, not_reported;
    bool quit;
    std::optional<std::string> failure;
  };
  // In the first row the comment and the blank line are skipped, "  ok 2  " is trimmed along with
  // its carriage return, and the last line runs without a newline. A reported text ending in
  // "failed\n" shows that no cause follows it. Quit counts as a line that ran, hence "1 of 2" when
  // one failure comes before it.
  const Case cases[] = {
      {"every line succeeds",
       "# c\r\n\r\nok 1\r\n  ok 2  \r\nok 3",
       SessionKind::local,
       {"ok 1", "ok 2", "ok 3"},
       {},
       {"✖"},
       false,
       std::nullopt},
      {"a local failure in the middle ends the batch with it",
       "ok 1\nfail 2\nok 3\nfail 4\n",
       SessionKind::local,
       {"ok 1", "fail 2"},
       {},
       {"✖", "fail 2"},
       false,
       "fail 2 failed: the cause"},
      {"a local failure before quit",
       "fail 1\nquit\nok 3\n",
       SessionKind::local,
       {"fail 1"},
       {},
       {"✖"},
       false,
       "fail 1 failed: the cause"},
      {"local quit ends the batch",
       "ok 1\nquit now\nfail 3\n",
       SessionKind::local,
       {"ok 1", "quit now"},
       {},
       {"✖"},
       true,
       std::nullopt},
      {"daemon-backed failures are shown without their causes and the batch goes on",
       "fail 1\nok 2\nfail 3\n",
       SessionKind::daemon,
       {"fail 1", "ok 2", "fail 3"},
       {"fail 1 failed\n", "fail 3 failed\n"},
       {"the cause"},
       false,
       "2 of 3 batch lines failed"},
      {"daemon-backed quit after a failure still ends the batch",
       "fail 1\nquit\nok 3\n",
       SessionKind::daemon,
       {"fail 1", "quit"},
       {"fail 1 failed"},
       {},
       true,
       "1 of 2 batch lines failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context io;
    ScriptedExecutor exec;
    std::vector<std::string> logged;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The callback gets a view, so the text is copied into a string that stays valid after the
    // batch.
    auto result = run_on(io, run_batch(exec, c.text, c.kind, [&](std::string_view l) { logged.emplace_back(l); }));
    // Capturing ends here, before the checks, so that their own failure messages reach the real
    // output.
    const auto out = ::testing::internal::GetCapturedStdout();
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, c.ran);
    // Each line that ran is echoed to standard output, the failing ones included, while failures
    // go to standard error.
    for (const auto& l : c.ran) EXPECT_TRUE(contains(out, "> " + l + "\n")) << out;
    for (auto r : c.reported) EXPECT_TRUE(contains(err, r)) << err;
    for (auto r : c.not_reported) EXPECT_FALSE(contains(err, r)) << err;
    EXPECT_EQ(result.ran, c.ran.size());
    EXPECT_EQ(result.failure(), c.failure);
    // A last outcome is set only when Quit ended the batch. Running out of lines or stopping at a
    // failure leaves it empty, so a caller can tell whether the session should end; the second
    // check rules out a leftover Continue.
    EXPECT_EQ(result.last.has_value() && std::holds_alternative<Quit>(*result.last), c.quit);
    EXPECT_EQ(result.last.has_value(), c.quit);
  }
}

}  // namespace groups_test
}  // namespace zv::cli::commands::ble::session::testing
