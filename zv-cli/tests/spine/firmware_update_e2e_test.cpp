// End-to-end: the firmware update over both roads as a user runs it, the built program against
// the adapter programs in processes of their own — `ble dfu flash` against zv_virtual_adapter in
// --mode dfu, `ondrel dfu` against zv_virtual_usb_adapter — each adapter given its faults as its
// flags. The same table of faults runs on both roads: where the logic is one, so is the outcome.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <zv/ble/dfu.hpp>
#include <zv/core/bytes.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/update_stop.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "../../ondrel/tests/firmware_package.hpp"
#include "temp_dir.hpp"

namespace zv::cli::testing {
namespace firmware_update_e2e_test {

namespace fs = std::filesystem;
using zv::testkit::ProgramResult;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";
const std::string ble_target = "C0:FF:EE:00:00:DF";

enum class Road { ble, usb };
const Road roads[] = {Road::ble, Road::usb};
std::string road_name(Road road) { return road == Road::ble ? "BLE" : "USB"; }

// One adapter program on one road, in a process of its own, with `flags`; and the program
// pointed at it, in a home of its own.
class OnRoad {
 public:
  OnRoad(Road road, std::vector<std::string> flags)
      : road_(road),
        socket_((home_ / "adapter.sock").string()),
        adapter_(road == Road::ble ? ZV_VIRTUAL_ADAPTER_PROGRAM : ZV_VIRTUAL_USB_ADAPTER_PROGRAM,
                 args(road, socket_, std::move(flags))),
        env_(zv::testkit::program_env(
            home_.path(), {{road == Road::ble ? "ZENTRAVOKE_BLE_BACKEND" : "ZENTRAVOKE_USB_BACKEND", "virtual:" + socket_},
                           {"ZENTRAVOKE_BLE_NO_DAEMON", "1"}})) {}

  ProgramResult run(const std::vector<std::string>& words) const { return zv::testkit::run_program(exe, words, env_); }
  // The road's update of `image`: `ble dfu flash` of the image file with a test mark and a
  // reset, or `ondrel dfu` of the package, which marks it for test and resets.
  ProgramResult update(const std::vector<std::uint8_t>& image) const {
    const auto bin = home_ / "fw.bin";
    const auto zip = home_ / "fw.zip";
    std::ofstream(bin, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    write_package(zip, image);
    if (road_ == Road::ble) return run({"ble", "dfu", "flash", bin.string(), ble_target, "--test", "--reset"});
    return run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"});
  }
  // Whether the adapter's secondary slot holds an image, as the road's own listing shows it.
  bool second_slot_listed() const {
    if (road_ == Road::ble) {
      const auto r = run({"ble", "dfu", "state", ble_target});
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out.find("\"slot\": 1") != std::string::npos;
    }
    const auto r = run({"ondrel", "dfu", "ZV0001", "--firmware", (home_ / "fw.zip").string(), "--list-only"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.find("Slot 1:") != std::string::npos;
  }
  // Stops the adapter, which then sums up what it received: the upload requests it served (the
  // repeated ones included) and the kinds of all its requests, in order.
  struct Received {
    int uploads = -1;
    std::string requests;
  };
  Received stop() {
    adapter_.stop(SIGTERM);
    const auto out = adapter_.output();
    const auto at = out.find(" requests=");
    const auto uploads = out.rfind("uploads=", at);
    if (at == std::string::npos || uploads == std::string::npos) return {-1, "(no summary: " + out + ")"};
    return {std::atoi(out.c_str() + uploads + 8), out.substr(at + 10, out.find('\n', at) - at - 10)};
  }
  // The offsets of the upload requests the adapter took (it traces them with --trace-requests).
  std::vector<std::uint64_t> upload_offsets() const {
    std::vector<std::uint64_t> offsets;
    for (const auto& r : zv::testkit::traced_requests(adapter_.output()))
      if (r.kind == "upload" && r.off) offsets.push_back(*r.off);
    return offsets;
  }

 private:
  static std::vector<std::string> args(Road road, const std::string& socket, std::vector<std::string> flags) {
    std::vector<std::string> a{socket};
    if (road == Road::ble) a.insert(a.end(), {"--mode", "dfu"});
    a.insert(a.end(), flags.begin(), flags.end());
    return a;
  }
  Road road_;
  TempDir home_;
  std::string socket_;
  zv::testkit::ReadyProcess adapter_;
  zv::testkit::Environment env_;
};

// The error line of a failed update, as each road's command words it.
std::string failure_line(Road road, const std::string& why) {
  return road == Road::ble ? "Error: dfu error: " + why + "\n" : "Upload failed: DFU error: " + why + "\n";
}

// The last line of `text`, without its line end.
std::string last_line(const std::string& text) {
  const auto end = text.ends_with('\n') ? text.size() - 1 : text.size();
  const auto start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const auto from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, end - from);
}

const auto image = zv::testkit::make_mcuboot_image(20000);

// Where each road's chunks of `image` start: a clean update, traced.
std::vector<std::uint64_t> chunk_offsets(Road road) {
  OnRoad clean(road, {"--trace-requests"});
  const auto r = clean.update(image);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto offsets = clean.upload_offsets();
  EXPECT_GT(offsets.size(), 100u);
  return offsets;
}

// An answer to an upload request that names no integer offset, at the first chunk, one half way
// and the last: no clean answer lacks one, so the update ends there, and what went out is erased,
// with BLE's words on both roads. Before, USB read such an answer as offset 0: it sent the first
// chunk again, or the whole upload from its start, until the bound on the adapter's requests
// ended it in other words, after up to four times the requests (and an adapter that bent one
// answer only had the image uploaded again, marked and booted, status 0).
TEST(FirmwareUpdateProgram, AnUploadAnswerWithoutAnIntegerOffsetFailsOnBothRoads) {
  struct Form {
    std::string why;
    std::string bent;  // PLACE:VALUE of --malformed
  };
  const Form forms[] = {
      {"{\"rc\": 0}", "body:{rc:0}"},
      {"{}", "body:{}"},
      {"\"off\" as text", "off:\"64\""},
      {"\"off\" null", "off:null"},
      {"\"off\" a float", "off:64.0"},
      {"an \"err\" with rc 0 and no \"off\"", "body:{err:{group:1,rc:0}}"},
  };
  const std::string why = "upload response missing `off` field; the secondary slot was erased";
  for (const auto road : roads) {
    const auto offsets = chunk_offsets(road);
    ASSERT_FALSE(offsets.empty());
    struct Step {
      std::string why;
      std::string at;  // as --malformed names the request
      int uploads;     // the upload requests up to the bent answer's
    };
    const auto middle = offsets.size() / 2;
    const Step steps[] = {{"the first chunk", "0", 1},
                          {"a middle chunk", std::to_string(offsets[middle]), static_cast<int>(middle) + 1},
                          {"the last chunk", "last", static_cast<int>(offsets.size())}};
    for (const auto& f : forms) {
      for (const auto& s : steps) {
        const auto row = road_name(road) + ", " + f.why + " at " + s.why;
        SCOPED_TRACE(row);
        OnRoad on(road, {"--malformed", "upload@" + s.at + ":" + f.bent});
        const auto r = on.update(image);
        const auto said = zv::testkit::said_besides_progress(r.err);
        const bool erased = !on.second_slot_listed();
        const auto got = on.stop();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(said.find(failure_line(road, why)), std::string::npos) << said;
        EXPECT_TRUE(erased);
        EXPECT_EQ(got.requests, road == Road::ble ? "upload,erase,state" : "state,upload,erase,state")
            << "nothing is marked or reset";
        EXPECT_EQ(got.uploads, s.uploads) << "the update ends at the answer";
        std::cout << "bent row | " << row << " | status " << r.status << " | said: " << last_line(said)
                  << " | slot erased: " << (erased ? "yes" : "no") << " | uploads " << got.uploads
                  << " | requests: " << got.requests << std::endl;
      }
    }
  }
}

// A server that sends the upload back, to its start or by a few chunks, now and then, getting
// further each time (as over a poor link, on a long upload): the update follows it to the end,
// the image verified (the test mark is taken) and reset. One that sends it back again and again
// without getting further still ends it within the bound, erased. Before, the send-backs were
// counted over the whole upload: four of them, with 30 chunks of progress between each, ended it
// ("upload stalled: the adapter sent the upload back 4 times…").
TEST(FirmwareUpdateProgram, AServerThatSendsTheUploadBackAndGetsFurtherCompletes) {
  struct Case {
    std::string why;
    // The --ask-again faults, from the chunks' starts (`at` and `answer` are chunk numbers).
    std::vector<zv::testkit::AskAgain> again;
    bool completes;
  };
  const Case cases[] = {
      {"sent back to the start four times, 30 chunks further on each time",
       {{.at = 25, .answer = 0}, {.at = 55, .answer = 0}, {.at = 85, .answer = 0}, {.at = 115, .answer = 0}}, true},
      {"sent back by five chunks four times, 30 chunks further on each time",
       {{.at = 25, .answer = 20}, {.at = 55, .answer = 50}, {.at = 85, .answer = 80}, {.at = 115, .answer = 110}}, true},
      {"sent back to the start from one chunk three times", {{.at = 40, .answer = 0, .times = 3}}, true},
      {"sent back to the start from one chunk four times", {{.at = 40, .answer = 0, .times = 4}}, false},
      {"sent back to the start from one chunk again and again", {{.at = 40, .answer = 0, .times = 1000}}, false},
  };
  for (const auto road : roads) {
    const auto offsets = chunk_offsets(road);
    ASSERT_GT(offsets.size(), 115u);
    for (const auto& c : cases) {
      const auto row = road_name(road) + ", " + c.why;
      SCOPED_TRACE(row);
      std::vector<std::string> flags;
      for (const auto& a : c.again)
        flags.insert(flags.end(), {"--ask-again", std::to_string(offsets[a.at]) + ":" + std::to_string(offsets[a.answer]) +
                                                      ":" + std::to_string(a.times)});
      OnRoad on(road, flags);
      const auto r = on.update(image);
      const auto said = zv::testkit::said_besides_progress(r.status == 0 ? r.out : r.err);
      const bool erased = !c.completes && !on.second_slot_listed();
      const auto got = on.stop();
      EXPECT_EQ(r.status, c.completes ? 0 : 1) << r.out << r.err;
      if (c.completes) {
        EXPECT_EQ(got.requests, road == Road::ble ? "upload,test,reset" : "state,upload,test,reset")
            << "the adapter verified the image: it took its test mark";
      } else {
        const auto last = c.again.back();
        EXPECT_NE(said.find(failure_line(road, "upload stalled: the adapter sent the upload back 4 times, the last "
                                               "time from offset " + std::to_string(offsets[last.at]) +
                                               " to 0; the secondary slot was erased")),
                  std::string::npos)
            << said;
        EXPECT_TRUE(erased);
        EXPECT_EQ(got.requests, road == Road::ble ? "upload,erase,state" : "state,upload,erase,state");
      }
      std::cout << "sent back row | " << row << " | status " << r.status << " | said: " << last_line(said)
                << (c.completes ? "" : std::string(" | slot erased: ") + (erased ? "yes" : "no")) << " | uploads "
                << got.uploads << " | requests: " << got.requests << std::endl;
    }
  }
}

// The README's way of trying an update without hardware, its own command lines as it writes them
// (the build's programs and a socket of the test's in place of theirs), for a first image and a
// second one made by the same line.
class ReadmeLines {
 public:
  ReadmeLines() {
    std::ifstream in(fs::path(ZV_SOURCE_DIR) / "README.md");
    for (std::string line; std::getline(in, line);) {
      const auto start = line.find_first_not_of(' ');
      if (start != std::string::npos && start >= 4) lines_.push_back(line.substr(start));
    }
  }
  // The README's command line that holds `part`, with the programs and sockets of the test.
  std::string line(const std::string& part, const fs::path& dir) const {
    for (auto l : lines_) {
      if (l.find(part) == std::string::npos) continue;
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {"build/release/zv-cli/zentravoke", exe},
               {"build/release/zv-testkit/zv_virtual_adapter", ZV_VIRTUAL_ADAPTER_PROGRAM},
               {"build/release/zv-testkit/zv_virtual_usb_adapter", ZV_VIRTUAL_USB_ADAPTER_PROGRAM},
               {"/tmp/zv-ble.sock", (dir / "ble.sock").string()},
               {"/tmp/zv-usb.sock", (dir / "usb.sock").string()}})
        for (auto at = l.find(from); at != std::string::npos; at = l.find(from, at + to.size())) l.replace(at, from.size(), to);
      return l;
    }
    ADD_FAILURE() << "the README has no command line with " << part;
    return "false";
  }

 private:
  std::vector<std::string> lines_;
};

// `line` with each `from` of `swaps` in it replaced by its `to`: the same command for the second
// image. A line without one of them is the README's no more.
std::string with(std::string line, const std::vector<std::pair<std::string, std::string>>& swaps) {
  for (const auto& [from, to] : swaps) {
    const auto at = line.find(from);
    if (at == std::string::npos) {
      ADD_FAILURE() << line << " holds no " << from;
      continue;
    }
    line.replace(at, from.size(), to);
  }
  return line;
}

// A command line in `dir` as a shell runs it, with `env`.
ProgramResult shell(const std::string& line, const fs::path& dir, const zv::testkit::Environment& env) {
  return zv::testkit::run_program("/bin/sh", {"-c", "cd '" + dir.string() + "' && " + line}, env);
}

// The adapter program of a README line ("<program> <socket> <options>"), started.
zv::testkit::ReadyProcess start_adapter(const std::string& line) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const auto end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  const auto program = words.front();
  words.erase(words.begin());
  return zv::testkit::ReadyProcess(program, words);
}

std::string image_hash_hex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string hex;
  for (const auto b : zv::ble::dfu::image_hash_for_state(bytes).value_or(zv::core::Bytes{})) hex += fmt::format("{:02x}", b);
  return hex;
}

// `ble dfu flash fw.bin … --test --confirm`, then another image: refused while the first waits
// for its boot, with the reset to run named; the README's reset boots it, and the second image
// then goes through the same way. A test mark without the confirmation gives way again at the
// reset after. Before, the adapter program booted nothing at a reset (the flag that made it
// do so was off): the second image was refused for good, whatever reset the user ran.
TEST(FirmwareUpdateProgram, TheReadmesFlashTwiceWithTwoImagesOverBle) {
  const ReadmeLines readme;
  TempDir dir;
  const auto env = zv::testkit::program_env(
      dir.path(), {{"ZENTRAVOKE_BLE_BACKEND", "virtual:" + (dir / "ble.sock").string()}, {"ZENTRAVOKE_BLE_NO_DAEMON", "1"}});
  const auto make = readme.line("python3 -c", dir.path());
  const std::vector<std::pair<std::string, std::string>> second{{"bytes(20000)", "bytes([7])*30000"},
                                                                {"fw.bin", "fw2.bin"}};
  ASSERT_EQ(shell(make, dir.path(), env).status, 0);
  ASSERT_EQ(shell(with(make, second), dir.path(), env).status, 0);
  auto adapter = start_adapter(readme.line("zv_virtual_adapter /tmp/zv-ble.sock --mode dfu", dir.path()));
  const auto flash = readme.line("ble dfu flash fw.bin", dir.path());
  const auto flash_second = with(flash, {{"fw.bin", "fw2.bin"}});
  const auto reset = readme.line("ble dfu reset", dir.path());
  struct Step {
    std::string why;
    std::string line;
    int status;
    std::string said;  // the last line of stdout with status 0, of stderr else
  };
  const Step steps[] = {
      {"the README's flash", flash, 0, "✔ image confirmed"},
      {"another image while the first waits for its boot", flash_second, 1,
       "Error: dfu error: the secondary slot holds another image, pending a test boot (hash " +
           image_hash_hex(dir / "fw.bin") +
           "): the adapter takes no upload until it has booted it. Reset the Ondrel (`zentravoke ble dfu reset`) to "
           "boot that image on test; unless it is confirmed, it reverts at the reset after, and the update can run "
           "again"},
      {"the README's reset", reset, 0, "✔ reset command sent (device will disconnect)"},
      {"the second image", flash_second, 0, "✔ image confirmed"},
      {"the reset that boots it", reset, 0, "✔ reset command sent (device will disconnect)"},
      {"the first image again, for test only, booted", with(flash, {{"--confirm", "--reset"}}), 0, "✔ reset sent"},
      {"the reset after: the second image runs again", reset, 0, "✔ reset command sent (device will disconnect)"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    const auto r = shell(s.line, dir.path(), env);
    EXPECT_EQ(r.status, s.status) << r.out << r.err;
    EXPECT_EQ(last_line(zv::testkit::said_besides_progress(s.status == 0 ? r.out : r.err)), s.said) << r.out << r.err;
  }
  const auto state = shell(exe + " ble dfu state " + ble_target, dir.path(), env);
  EXPECT_EQ(state.status, 0) << state.err;
  const auto plain = zv::testkit::said_besides_progress(state.out);
  EXPECT_NE(plain.find("\"active\": true,\n      \"confirmed\": true,\n      \"hash\": \"" + image_hash_hex(dir / "fw2.bin")),
            std::string::npos)
      << "the second image runs, for good:\n" << plain;
  EXPECT_EQ(plain.find("\"slot\": 1"), std::string::npos) << "nothing waits in the second slot:\n" << plain;
  adapter.stop(SIGTERM);
  EXPECT_NE(adapter.output().find("requests=upload,confirm,upload,state,reset,upload,confirm,reset,upload,test,reset,state\n"),
            std::string::npos)
      << adapter.output();
}

// `ondrel dfu` of a package, then of another one: each is uploaded, marked for test and booted
// at the reset; the same package again confirms the image it booted. Before, the first image
// stayed pending after its reset and the second package was refused.
TEST(FirmwareUpdateProgram, TheReadmesUpdateTwiceWithTwoPackagesOverUsb) {
  const ReadmeLines readme;
  TempDir dir;
  const auto env =
      zv::testkit::program_env(dir.path(), {{"ZENTRAVOKE_USB_BACKEND", "virtual:" + (dir / "usb.sock").string()}});
  const auto make = readme.line("python3 -c", dir.path());
  const auto pack = readme.line("python3 -m zipfile", dir.path());
  ASSERT_EQ(shell(make, dir.path(), env).status, 0);
  ASSERT_EQ(shell(with(make, {{"bytes(20000)", "bytes([7])*30000"}, {"fw.bin", "fw2.bin"}}), dir.path(), env).status, 0);
  ASSERT_EQ(shell(pack, dir.path(), env).status, 0);
  ASSERT_EQ(shell(with(pack, {{"fw.zip", "fw2.zip"}, {"fw.bin", "fw2.bin"}}), dir.path(), env).status, 0);
  auto adapter = start_adapter(readme.line("zv_virtual_usb_adapter /tmp/zv-usb.sock", dir.path()));
  const auto update = readme.line("ondrel dfu ZV0001", dir.path());
  const auto update_second = with(update, {{"fw.zip", "fw2.zip"}});
  struct Step {
    std::string why;
    std::string line;
    std::string said;  // a line of stdout
  };
  const Step steps[] = {
      {"the README's update", update, "DFU complete. Device is rebooting with new firmware."},
      {"another package", update_second, "DFU complete. Device is rebooting with new firmware."},
      {"that package again: the image it booted is confirmed", update_second, "Active firmware image confirmed."},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    const auto r = shell(s.line, dir.path(), env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(zv::testkit::said_besides_progress(r.out).find(s.said + "\n"), std::string::npos) << r.out << r.err;
  }
  const auto listed = shell(with(update_second, {{"--yes", "--list-only"}}), dir.path(), env);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(zv::testkit::said_besides_progress(listed.out),
            "Querying image list...\n  Slot 0: version=0.7.2 active=true confirmed=true pending=false\n    hash: " +
                image_hash_hex(dir / "fw2.bin") + "\n")
      << "the second image runs, for good, and nothing waits in the second slot";
  adapter.stop(SIGTERM);
  EXPECT_NE(adapter.output().find("requests=state,upload,test,reset,state,upload,test,reset,state,confirm,state\n"),
            std::string::npos)
      << adapter.output();
}

}  // namespace firmware_update_e2e_test
}  // namespace zv::cli::testing
