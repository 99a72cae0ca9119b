#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/device_joycon/discovery.hpp>

namespace discovery_test {

namespace {

using namespace zv::device_joycon::discovery;
using zv::device_joycon::gen2::Gen2Family;
using zv::device_joycon::gen2::Gen2Side;
using Src = zv::device_joycon::gen2::Gen2ClassificationSource;
using Fam = zv::protocol::jc2::Jc2DeviceFamily;

ScannedDevice device(std::string id, std::optional<std::string> name,
                     std::vector<std::pair<std::uint16_t, std::string>> mfg) {
  ScannedDevice d;
  d.id = id;
  d.address = id;
  d.name = std::move(name);
  d.rssi = -60;
  d.manufacturer_data_by_id = std::move(mfg);
  return d;
}

TEST(CandidateFilter, ClassifiesBySignatureAndStrictName) {
  struct Case {
    const char* why;
    std::optional<std::string> name;
    std::string hex;
    bool kept;
    Gen2Family family;
    Src source;
    std::optional<Gen2Side> side;
    std::optional<Fam> submodel;
  };
  const Case cases[] = {
      {"signature without a name", std::nullopt, "0100037e", true, Gen2Family::OriginalPath, Src::ManufacturerSignature,
       std::nullopt, std::nullopt},
      {"upper-case hex still decodes", std::nullopt, "0100037E05", true, Gen2Family::OriginalPath,
       Src::ManufacturerSignature, std::nullopt, std::nullopt},
      {"strict right name", "Joy-Con 2 (R)", "0100037e", true, Gen2Family::ThirdParty, Src::StrictName, Gen2Side::Right,
       std::nullopt},
      {"strict left name", "Joy-Con 2 (L)", "0100037e", true, Gen2Family::ThirdParty, Src::StrictName, Gen2Side::Left,
       std::nullopt},
      {"lower case is not the strict name", "joy-con 2 (r)", "0100037e", true, Gen2Family::OriginalPath,
       Src::ManufacturerSignature, std::nullopt, std::nullopt},
      {"trailing blank is not the strict name", "Joy-Con 2 (R) ", "0100037e", true, Gen2Family::OriginalPath,
       Src::ManufacturerSignature, std::nullopt, std::nullopt},
      {"submodel from the name", "Joy-Con (L)", "0100037e", true, Gen2Family::OriginalPath, Src::ManufacturerSignature,
       std::nullopt, Fam::LeftJoycon},
      {"pro controller", "Pro Controller 2", "0100037e", true, Gen2Family::OriginalPath, Src::ManufacturerSignature,
       std::nullopt, Fam::ProController2},
      {"first submodel test wins", "NSO GC Joy-Con (R)", "0100037e", true, Gen2Family::OriginalPath,
       Src::ManufacturerSignature, std::nullopt, Fam::RightJoycon},
      {"three bytes only", "Joy-Con 2 (R)", "010003", false, {}, {}, {}, {}},
      {"wrong fourth byte", std::nullopt, "0100037f", false, {}, {}, {}, {}},
      {"odd length", std::nullopt, "0100037e0", false, {}, {}, {}, {}},
      {"not hexadecimal", std::nullopt, "0100037g", false, {}, {}, {}, {}},
      {"empty text", std::nullopt, "", false, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto list = collect_gen2_candidates({device("AA:BB", c.name, {{0x0553, c.hex}})});
    ASSERT_EQ(list.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    EXPECT_EQ(list[0].family, c.family);
    EXPECT_EQ(list[0].classification_source, c.source);
    EXPECT_EQ(list[0].side_hint, c.side);
    EXPECT_EQ(list[0].submodel, c.submodel);
    EXPECT_EQ(list[0].manufacturer_data_hex, c.hex);
    EXPECT_EQ(list[0].manufacturer_id, 0x0553);
    EXPECT_EQ(list[0].rssi, -60);
  }
}

TEST(CandidateFilter, KeepsScanOrderAndIgnoresOtherCompanies) {
  std::vector<ScannedDevice> scan = {device("A", std::nullopt, {{0x004C, "0100037e"}}),
                                     device("B", std::nullopt, {{0x0553, "0100037e"}}),
                                     device("C", "odd", {{0x004C, "01"}, {0x0553, "0"}}),
                                     device("D", std::nullopt, {{0x0553, "0100037eff"}})};
  auto candidates = collect_gen2_candidates(scan);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].id, "B");
  EXPECT_EQ(candidates[1].id, "D");
  // The retain filter keeps any Nintendo entry, whatever it holds.
  auto kept = retain_nintendo_devices(scan);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].id, "B");
  EXPECT_EQ(kept[1].id, "C");
  EXPECT_EQ(kept[2].id, "D");
  EXPECT_TRUE(collect_gen2_candidates({}).empty());
  EXPECT_TRUE(retain_nintendo_devices({}).empty());
}

TEST(Selector, NormalisesAndMatchesFirstCandidate) {
  Gen2Candidate a{.id = "dev-1", .address = "98:B6:E9:9B:ED:D0", .name = "Joy-Con (L)"};
  Gen2Candidate b{.id = "dev-2", .address = "11:22:33:44:55:66", .name = "Joy-Con (L)"};
  struct Case {
    const char* why;
    const char* selector;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"address with dashes", "98-b6-e9-9b-ed-d0", "dev-1"},
      {"address without separators, upper case", "98B6E99BEDD0", "dev-1"},
      {"name spelled differently, first of two wins", "joy con l", "dev-1"},
      {"id", "DEV 2", "dev-2"},
      {"nothing matches", "ffff", std::nullopt},
      {"a selector without letters or digits names nothing", "--::", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto f = find_candidate({a, b}, c.selector);
    ASSERT_EQ(f.has_value(), c.found.has_value());
    if (f) {
      EXPECT_EQ(f->id, *c.found);
    }
  }
  EXPECT_EQ(normalize_selector("Joy-Con 2 (R) é"), "joycon2r");
  EXPECT_TRUE(refuse_empty_selector("  -- "));
  EXPECT_FALSE(refuse_empty_selector("a"));
}

TEST(SideGuess, WholeWordsOnly) {
  struct Case {
    const char* name;
    std::optional<Gen2Side> side;
  };
  const Case cases[] = {{"Joy-Con 2 (L)", Gen2Side::Left}, {"Pad RIGHT", Gen2Side::Right},
                        {"left r", std::nullopt},          {"lefty", std::nullopt},
                        {"", std::nullopt},                {"L-R", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guess_side_from_name(c.name), c.side);
  }
}

TEST(CandidateJson, WriterKeepsDeclarationOrderValueSortsKeys) {
  Gen2Candidate c{.id = "x", .address = "a", .rssi = -3, .submodel = Fam::NsoGameCube, .manufacturer_data_hex = "01"};
  zv::core::json::Writer w;
  c.serialize(w);
  EXPECT_EQ(w.text(),
            "{\"id\":\"x\",\"address\":\"a\",\"name\":null,\"rssi\":-3,\"submodel\":\"NsoGameCube\",\"family\":"
            "\"original_path\",\"side_hint\":null,\"classification_source\":\"manufacturer_signature\","
            "\"manufacturer_id\":1363,\"manufacturer_data_hex\":\"01\"}");
  EXPECT_EQ(zv::core::json::write(c.to_json_value()).substr(0, 38), "{\"address\":\"a\",\"classification_source\"");
}

TEST(ScanDeviceJson, NullsForMissingNameAndSide) {
  auto d = device("id1", std::nullopt, {{76, "02"}, {1363, "0100037e"}});
  d.service_uuids = {"180f"};
  EXPECT_EQ(zv::core::json::write(scan_device_to_json(d)),
            "{\"address\":\"id1\",\"connectable\":true,\"id\":\"id1\",\"manufacturer_data\":null,"
            "\"manufacturer_data_by_id\":{\"1363\":\"0100037e\",\"76\":\"02\"},\"name\":null,\"rssi\":-60,"
            "\"service_uuids\":[\"180f\"],\"side_guess\":null}");
  d.name = "Joy-Con 2 (R)";
  EXPECT_EQ(scan_device_to_json(d)["side_guess"], "right");
}

}  // namespace

}  // namespace discovery_test
