/*
 * Resolves symbols of the C maths library through LazyLibrary and checks both the working table
 * and the error texts. Each table type lists its symbols in bind, which pairs a typed pointer with
 * a name; get() answers the filled table or an error string, and loaded() and error() report the
 * same outcome afterwards.
 */
#include <zv/core/shared_library.hpp>

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace zv::core {
namespace shared_library_test {

// The C maths library is on every machine the program runs on.
struct Maths {
  // Taking the type from the header's declaration keeps the pointer's signature in step with the
  // real function.
  decltype(&::cos) cos_fn = nullptr;
  const char* const* environment = nullptr;  // a data symbol, reached through libm's libc
  void bind(SymbolBinder& b) {
    b(cos_fn, "cos");
    b(environment, "environ");
  }
};

// One symbol that exists and one that does not: a single missing name must fail the whole table.
struct MathsWithAMissingFunction {
  decltype(&::cos) cos_fn = nullptr;
  decltype(&::cos) missing = nullptr;
  void bind(SymbolBinder& b) {
    b(cos_fn, "cos");
    b(missing, "zv_no_such_function");
  }
};

TEST(SharedLibrary, ResolvesTypedFunctionsAndDataOnFirstUse) {
  // The first name does not exist; the second does.
  const LazyLibrary<Maths> lib{"libm", {"libzv-missing.so.9", "libm.so.6"}};
  // The names are tried in order, so the missing first file is passed over and libm.so.6 supplies
  // the table.
  auto table = lib.get();
  ASSERT_TRUE(table) << table.error();
  EXPECT_DOUBLE_EQ((*table)->cos_fn(0.0), 1.0);
  ASSERT_NE((*table)->environment, nullptr);
  // Later calls answer the same table.
  EXPECT_EQ(*lib.get(), *table);
  EXPECT_EQ(lib.loaded(), *table);
  EXPECT_FALSE(lib.error());
}

TEST(SharedLibrary, FailuresAreErrorValuesNamingTheLibraryAndTheCause) {
  struct Case {
    std::string_view why;
    std::string_view unloadable;  // ZENTRAVOKE_UNLOADABLE_LIBRARIES
    std::vector<std::string_view> in_error;
    bool missing_file;
  };
  const Case cases[] = {
      {"no such file", "", {"cannot load libzv-missing", "libzv-missing.so.9"}, true},
      {"a symbol is missing", "", {"cannot use libm", "zv_no_such_function"}, false},
      {"disabled by the environment, among others", "libother,libm",
       {"cannot load libm", "ZENTRAVOKE_UNLOADABLE_LIBRARIES"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.unloadable.empty()) ::unsetenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES");
    else ::setenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES", std::string(c.unloadable).c_str(), 1);
    std::expected<const MathsWithAMissingFunction*, std::string> r;
    // Takes a fresh library for each case, because a LazyLibrary keeps its outcome and would
    // repeat that of the case before.
    auto check = [&](const LazyLibrary<MathsWithAMissingFunction>& lib) {
      r = lib.get();
      EXPECT_EQ(lib.loaded(), nullptr);
      EXPECT_EQ(lib.error(), r ? std::nullopt : std::optional<std::string>(r.error()));
    };
    if (c.missing_file) {
      check(LazyLibrary<MathsWithAMissingFunction>{"libzv-missing", {"libzv-missing.so.9"}});
    } else {
      check(LazyLibrary<MathsWithAMissingFunction>{"libm", {"libm.so.6"}});
    }
    ::unsetenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES");
    // Asserted only after the variable is removed: a failed ASSERT leaves the test at once and
    // would leave the variable set for later tests.
    ASSERT_FALSE(r);
    for (auto part : c.in_error) EXPECT_NE(r.error().find(part), std::string::npos) << r.error();
  }
}

TEST(SharedLibrary, AnotherLabelInTheEnvironmentLeavesTheLibraryAlone) {
  ::setenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES", "libmx,xlibm", 1);
  // Labels are compared whole: "libmx" and "xlibm" both contain "libm", yet neither disables it.
  const LazyLibrary<Maths> lib{"libm", {"libm.so.6"}};
  auto table = lib.get();
  ::unsetenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES");
  EXPECT_TRUE(table);
}

}  // namespace shared_library_test
}  // namespace zv::core
