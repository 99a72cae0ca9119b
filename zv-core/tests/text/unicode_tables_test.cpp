// The program's own Unicode tables against ICU, on every code point: a table generated from
// another ICU, or a lookup that is off by one at a range edge, fails here. When ICU is
// upgraded and this fails, run scripts/generate-unicode-tables.

#include <zv/core/unicode.hpp>
#include <zv/core/unicode_properties.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <string>

namespace zv::core {
namespace unicode_tables_test {

using unicode::GeneralCategory;

static_assert(static_cast<int>(GeneralCategory::unassigned) == U_UNASSIGNED);
static_assert(static_cast<int>(GeneralCategory::format) == U_FORMAT_CHAR);
static_assert(static_cast<int>(GeneralCategory::final_punctuation) == U_FINAL_PUNCTUATION);

constexpr char32_t last = 0x10FFFF;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

// ICU's language-neutral lower case of a UTF-8 text.
std::string icu_lower(const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UChar src[64];
  int32_t src_len = 0;
  u_strFromUTF8(src, 64, &src_len, text.data(), static_cast<int32_t>(text.size()), &err);
  UChar lower[64];
  const int32_t lower_len = u_strToLower(lower, 64, src, src_len, "", &err);
  char out[256];
  int32_t out_len = 0;
  u_strToUTF8(out, 256, &out_len, lower, lower_len, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  return std::string(out, static_cast<std::size_t>(out_len));
}

TEST(UnicodeTables, GeneratedFromTheUnicodeVersionOfThisIcu) {
  UVersionInfo v;
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_getUnicodeVersion(v);
  u_versionToString(v, text);
  EXPECT_EQ(unicode::tables_version(), text) << "run scripts/generate-unicode-tables";
}

TEST(UnicodeTables, PropertiesMatchIcuOnEveryCodePoint) {
  std::size_t mismatches = 0;
  for (char32_t c = 0; c <= last + 1 && mismatches < 20; ++c) {
    const auto uc = static_cast<UChar32>(c);
    const bool beyond = c > last;  // none of the properties, unassigned
    const int eaw = beyond ? U_EA_NEUTRAL : u_getIntPropertyValue(uc, UCHAR_EAST_ASIAN_WIDTH);
    const struct {
      const char* name;
      int ours;
      int icu;
    } checks[] = {
        {"general category", static_cast<int>(unicode::general_category(c)), beyond ? 0 : u_charType(uc)},
        {"Prepended_Concatenation_Mark", unicode::is_prepended_concatenation_mark(c),
         !beyond && u_hasBinaryProperty(uc, UCHAR_PREPENDED_CONCATENATION_MARK)},
        {"Default_Ignorable_Code_Point", unicode::is_default_ignorable(c),
         !beyond && u_hasBinaryProperty(uc, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)},
        {"Grapheme_Extend", unicode::is_grapheme_extend(c), !beyond && u_hasBinaryProperty(uc, UCHAR_GRAPHEME_EXTEND)},
        {"Cased", unicode::is_cased(c), !beyond && u_hasBinaryProperty(uc, UCHAR_CASED)},
        {"Case_Ignorable", unicode::is_case_ignorable(c), !beyond && u_hasBinaryProperty(uc, UCHAR_CASE_IGNORABLE)},
        {"East_Asian_Width W or F", unicode::is_east_asian_wide(c), eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH},
    };
    for (const auto& check : checks) {
      if (check.ours == check.icu) continue;
      ++mismatches;
      ADD_FAILURE() << check.name << " of U+" << std::hex << static_cast<unsigned>(c) << ": ours " << check.ours
                    << ", ICU " << check.icu;
    }
  }
}

// Lower-casing each character alone and as the neighbour of a capital sigma, whose final
// form depends on the cased and case-ignorable characters around it.
TEST(UnicodeTables, LowerCaseMatchesIcuOnEveryCodePointAndBesideASigma) {
  std::size_t mismatches = 0;
  for (char32_t c = 0x80; c <= last && mismatches < 20; ++c) {
    if (is_surrogate(c)) continue;
    const char32_t sigma = U'\u03A3';
    const std::u32string texts[] = {
        {c},
        {U'A', c, sigma},   // c between a cased letter and the sigma
        {U'A', sigma, c},   // c after the sigma
        {c, sigma, U'.'},   // c alone before the sigma
    };
    for (const auto& chars : texts) {
      const std::string text = utf8(chars);
      const std::string ours = to_lowercase(text);
      const std::string icu = icu_lower(text);
      if (ours == icu) continue;
      ++mismatches;
      ADD_FAILURE() << "lower case of \"" << text << "\" (U+" << std::hex << static_cast<unsigned>(c)
                    << "): ours \"" << ours << "\", ICU \"" << icu << "\"";
    }
  }
}

}  // namespace unicode_tables_test
}  // namespace zv::core
