#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session/info_queries.hpp>

namespace catalogue_test {

namespace s = zv::cli::commands::ble::session;

TEST(InfoCatalogue, ResolvesNamesNumbersAndRefusesTheRest) {
  struct Case {
    std::string_view why;
    std::string_view text;
    std::optional<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"upper snake case with blanks", "  REBOOT_ACK ", 0x85},
      {"kebab case", "ondrel-status-req", 0x09},
      {"capital prefix", "0X8D", 0x8d},
      {"decimal", "141", 0x8d},
      {"plus sign", "+5", 5},
      {"uncatalogued number still resolves", "0x0b", 0x0b},
      {"prefix alone", "0x", std::nullopt},
      {"prefix and bare plus", "0x+", std::nullopt},
      {"above a byte", "0x1ff", std::nullopt},
      {"not a hex digit", "0xg", std::nullopt},
      {"decimal above a byte", "256", std::nullopt},
      {"minus sign", "-5", std::nullopt},
      {"name with one more letter", "reboot-acks", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(s::find_info_message(c.text), c.expected);
  }
  EXPECT_EQ(s::info_messages().size(), 37u);
  EXPECT_EQ(s::info_message_by_id(0x0b), nullptr);
}

TEST(InfoCatalogue, PayloadHexAndFrames) {
  using Bytes = std::vector<std::uint8_t>;
  for (std::string_view ok : {"0x0102", "01:02", "01-02", "01 02", "01_02", "0x0x0102"}) {
    SCOPED_TRACE(ok);
    EXPECT_EQ(s::parse_payload_hex(ok), (Bytes{1, 2}));
  }
  EXPECT_EQ(s::parse_payload_hex(std::nullopt), Bytes{});
  EXPECT_EQ(s::parse_payload_hex("0x"), Bytes{});
  for (std::string_view bad : {"0X0x12", "123", "12g4"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s::parse_payload_hex(bad).error(), "payload must be even-length hex");
  }
  EXPECT_EQ(s::build_info_frame(0x09, {}), (Bytes{0x09, 0x00}));
  EXPECT_EQ(s::build_info_frame(0x09, Bytes(255, 1))->size(), 257u);
  EXPECT_EQ(s::build_info_frame(0x09, Bytes(256, 1)).error(), "payload too long: 256 bytes");
}

TEST(InfoCatalogue, DescribesFramesAndMasksKeys) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::string_view why;
    Bytes frame;
    std::string_view expected;
  };
  const Case cases[] = {
      {"empty frame", {}, "[INFO_RX] 0xff unknown len=0 payload=-"},
      {"length byte claims more than follows",
       {0x84, 0x05, 0x00, 0x02},
       "[INFO_RX] 0x84 device-type-read-ack len=2 payload=0002 (status=0x00, mode=nspro)"},
      {"macro request has no row", {0x0b, 0x01, 0x20}, "[INFO_RX] 0x0b unknown len=1 payload=20"},
      {"reboot reason out of range",
       {0x05, 0x01, 0x07},
       "[INFO_RX] 0x05 reboot-req len=1 payload=07 (reason=Unknown; auto-ack approved)"},
      {"session key masked", {0x01, 0x02, 0xaa, 0xbb}, "[INFO_RX] 0x01 session-key-write-req len=2 payload=****"},
      {"refused jc2 ack shows status and sub only",
       {0x87, 0x03, 0x05, 0x01, 0x04},
       "[INFO_RX] 0x87 jc2-control-ack len=3 payload=050104 (status=0x05, sub=0x01)"},
      {"image version",
       {0x12, 0x04, 1, 2, 3, 4},
       "[INFO_RX] 0x12 image-ver-write-req len=4 payload=01020304 (firmware=1.2.3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(s::describe_info_frame("INFO_RX", c.frame), c.expected);
  }
  EXPECT_EQ(s::format_firmware_version(Bytes{0x41, 0x42}), "AB");
  EXPECT_EQ(s::format_firmware_version(Bytes{0, 0}), "0000");
  EXPECT_EQ(s::format_firmware_version(Bytes{}), "");
}

// Each INFO query is one row: the catalogue lists its request (acknowledged by its answer) and
// its answer, the answer's frame is described by the row, and `help` lists the row's word.
TEST(InfoQueries, EachRowReachesTheCatalogueTheDescriptionAndHelp) {
  std::vector<std::string> help_words;
  for (const auto& line : s::batch_lines(s::session_help_text())) help_words.push_back(s::split_words(line).front());
  const auto local_words = s::local_help_words();
  ASSERT_FALSE(s::info_query_rows.empty());
  for (const auto& row : s::info_query_rows) {
    SCOPED_TRACE(row.word);
    const auto* request = s::info_message_by_id(row.request.id);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->name, row.request.name);
    EXPECT_EQ(request->ack, row.answer.id);
    EXPECT_EQ(s::find_info_message(row.answer.name), row.answer.id);
    EXPECT_EQ(s::info_query_answered_by(row.answer.id), &row);
    const std::vector<std::uint8_t> empty_answer{row.answer.id, 0};
    EXPECT_TRUE(s::describe_info_frame("INFO_RX", empty_answer).find(row.answer.name) != std::string::npos);
    EXPECT_TRUE(std::ranges::find(help_words, row.word) != help_words.end());
    EXPECT_TRUE(std::ranges::find(local_words, row.word) != local_words.end());
    EXPECT_EQ(s::info_query_named(row.word), &row);
    if (!row.alias.empty()) {
      EXPECT_EQ(s::info_query_named(row.alias), &row);
    }
  }
}

}  // namespace catalogue_test
