// What both one-shot trees print of a query's answer, and how the shared query rows join a tree's
// own rows.
#include <zv/cli/jc2/query.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/jc2/rows.hpp>

#include "families_text.hpp"

namespace zv::cli::commands::jc2 {
namespace query_test {

namespace pj = zv::protocol::jc2;
using nlohmann::json;

using zv::cli::commands::jc2::query_fixture::families_text;

// Holds the result of one show_query call together with what it wrote to stdout.
struct Printed {
  std::expected<void, pj::Jc2ProtocolError> shown;
  std::string out;
};

Printed show(std::span<const std::uint8_t> payload, bool as_json) {
  ::testing::internal::CaptureStdout();
  // The call must finish before the captured text is taken, because taking it also ends the
  // capture. The result is therefore kept in a local first.
  auto shown = show_query<pj::Jc2Families, families_text>(payload, as_json);
  return {std::move(shown), ::testing::internal::GetCapturedStdout()};
}

TEST(Jc2Query, AnAnswerIsTheRecordsJsonFormOrItsPrintersText) {
  const pj::Jc2Families f{pj::Jc2ParserFamily::OriginalPath, pj::Jc2ParserFamily::ThirdParty};
  // The payload comes from the record's own encoder, so both checks below also need encoding and
  // parsing to agree.
  const auto bytes = f.to_bytes();

  const auto text = show(bytes, false);
  ASSERT_TRUE(text.shown);
  EXPECT_EQ(text.out, "left=original_path right=third_party\n");

  const auto as_json = show(bytes, true);
  ASSERT_TRUE(as_json.shown);
  // Comparing parsed values ignores spacing, so the search on the next line is what pins the
  // indentation.
  EXPECT_EQ(json::parse(as_json.out), f.to_json_value());
  EXPECT_NE(as_json.out.find("\n  \"left\""), std::string::npos) << "pretty, as the one-shot reports print records";
}

TEST(Jc2Query, APayloadTheRecordRefusesIsTheCodecsErrorAndPrintsNothing) {
  // One byte is refused as 1 where 2 are needed. In the second payload the length is right, but
  // the code 3 is unknown, and the error carries that value.
  const struct {
    const char* why;
    std::vector<std::uint8_t> payload;
    pj::Jc2ProtocolError error;
  } cases[] = {
      {"cut short", {1}, pj::Jc2ProtocolError::payload_too_short(2, 1)},
      {"a family code the record does not know",
       {3, 1},
       pj::Jc2ProtocolError::with_value(pj::Jc2ProtocolError::Kind::UnknownDeviceFamily, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The refusal must be the same in both output forms, with nothing printed before it.
    for (bool as_json : {false, true}) {
      const auto r = show(c.payload, as_json);
      ASSERT_FALSE(r.shown);
      EXPECT_EQ(r.shown.error(), c.error);
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(Jc2Query, AFailureNamesTheRequestByItsSubCommand) {
  EXPECT_EQ(request_name(0x13), "QUERY_DEVICE_FAMILY");
  EXPECT_EQ(request_name(0x02), "0x02") << "a sub-command without a name, in two hex digits";
}

TEST(Jc2Query, SplicedRowsKeepEachPartsOrder) {
  // The parts and the result are constexpr, so splicing must work at compile time or the test does
  // not build.
  constexpr auto first = std::to_array<app::Subcommand>({{.word = "a"}, {.word = "b"}});
  constexpr auto middle = std::to_array<app::Subcommand>({{.word = "q"}});
  // An empty part adds no row and leaves its neighbours in order, so "q" is followed directly by
  // "z".
  constexpr auto none = rows_of();
  constexpr auto last = std::to_array<app::Subcommand>({{.word = "z"}});
  constexpr auto all = spliced(first, middle, none, last);
  std::vector<std::string_view> words;
  for (const auto& row : all) words.push_back(row.word);
  EXPECT_EQ(words, (std::vector<std::string_view>{"a", "b", "q", "z"}));
}

}  // namespace query_test
}  // namespace zv::cli::commands::jc2
