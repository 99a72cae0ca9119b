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
#include <string>
#include <vector>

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
// with BLE's words on both roads. Before, USB read such an answer as offset 0: the upload started
// over (or asked for the first chunk again until it stalled), and an answer at the last chunk was
// followed by a whole upload more, the test mark and the reset, status 0.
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

}  // namespace firmware_update_e2e_test
}  // namespace zv::cli::testing
