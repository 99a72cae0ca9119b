#pragma once
// A firmware package as `ondrel dfu` takes it: a zip with the image as its only .bin.

#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

namespace zv::cli::testing {

// `image` packed as the only .bin of a firmware package at `zip`.
inline void write_package(const std::filesystem::path& zip, const std::vector<std::uint8_t>& image) {
  int zerr = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  ASSERT_NE(za, nullptr);
  zip_source_t* src = zip_source_buffer(za, image.data(), image.size(), 0);
  ASSERT_GE(zip_file_add(za, "app.bin", src, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace zv::cli::testing
