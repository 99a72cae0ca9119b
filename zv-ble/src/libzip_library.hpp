#pragma once
// libzip opened on first use (see libzip_library.cpp): the package reader calls the libzip
// functions as declared in <zip.h>.

#include <optional>
#include <string>

#include <zip.h>

namespace zv::ble::zip_library {

struct Zip;

// Why libzip cannot be used, or nullopt once it is loaded. Loads it on the first call.
std::optional<std::string> error();

// The table, or nullptr when libzip cannot be loaded.
const Zip* table_if_loaded();

}  // namespace zv::ble::zip_library
