// libzip, which reads firmware packages, opened on first use: a command that never reads a
// package does not pay for loading it. The update code keeps calling the libzip functions by
// their own names; each is defined here and forwards to the library through a table resolved
// when the first of them is called. The reader asks `zip_library::error()` first, so that a
// missing library becomes its own error; should a function be reached without the library,
// it answers as libzip does on failure.

#include "libzip_library.hpp"

#include <zv/core/shared_library.hpp>

namespace zv::ble::zip_library {

struct Zip {
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_file_strerror) file_strerror = nullptr;
  decltype(&::zip_fopen) fopen = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_get_name) get_name = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_source_filep_create) source_filep_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_stat) stat = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;

  void bind(zv::core::SymbolBinder& b) {
    b(discard, "zip_discard");
    b(error_fini, "zip_error_fini");
    b(error_init, "zip_error_init");
    b(error_strerror, "zip_error_strerror");
    b(fclose, "zip_fclose");
    b(file_strerror, "zip_file_strerror");
    b(fopen, "zip_fopen");
    b(fopen_index, "zip_fopen_index");
    b(fread, "zip_fread");
    b(get_name, "zip_get_name");
    b(get_num_entries, "zip_get_num_entries");
    b(open_from_source, "zip_open_from_source");
    b(source_buffer_create, "zip_source_buffer_create");
    b(source_filep_create, "zip_source_filep_create");
    b(source_free, "zip_source_free");
    b(stat, "zip_stat");
    b(stat_init, "zip_stat_init");
    b(strerror, "zip_strerror");
  }
};

namespace {

const zv::core::LazyLibrary<Zip>& library() {
  static const zv::core::LazyLibrary<Zip> lib{"libzip", {"libzip.so.4"}};
  return lib;
}

}  // namespace

const Zip* table_if_loaded() { return library().loaded(); }

std::optional<std::string> error() { return library().error(); }

}  // namespace zv::ble::zip_library

using zv::ble::zip_library::Zip;

namespace {
constexpr const char* unavailable = "libzip cannot be loaded";
}  // namespace

extern "C" {

namespace zl = zv::ble::zip_library;

void zip_discard(zip_t* za) {
  if (const Zip* lib = zl::table_if_loaded()) lib->discard(za);
}
void zip_error_fini(zip_error_t* e) {
  if (const Zip* lib = zl::table_if_loaded()) lib->error_fini(e);
}
void zip_error_init(zip_error_t* e) {
  if (const Zip* lib = zl::table_if_loaded()) lib->error_init(e);
}
const char* zip_error_strerror(zip_error_t* e) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->error_strerror(e) : unavailable;
}
int zip_fclose(zip_file_t* f) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->fclose(f) : -1;
}
const char* zip_file_strerror(zip_file_t* f) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->file_strerror(f) : unavailable;
}
zip_file_t* zip_fopen(zip_t* za, const char* name, zip_flags_t flags) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->fopen(za, name, flags) : nullptr;
}
zip_file_t* zip_fopen_index(zip_t* za, zip_uint64_t index, zip_flags_t flags) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->fopen_index(za, index, flags) : nullptr;
}
zip_int64_t zip_fread(zip_file_t* f, void* buf, zip_uint64_t n) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->fread(f, buf, n) : -1;
}
const char* zip_get_name(zip_t* za, zip_uint64_t index, zip_flags_t flags) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->get_name(za, index, flags) : nullptr;
}
zip_int64_t zip_get_num_entries(zip_t* za, zip_flags_t flags) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->get_num_entries(za, flags) : -1;
}
zip_t* zip_open_from_source(zip_source_t* src, int flags, zip_error_t* e) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->open_from_source(src, flags, e) : nullptr;
}
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t len, int freep, zip_error_t* e) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->source_buffer_create(data, len, freep, e) : nullptr;
}
zip_source_t* zip_source_filep_create(FILE* file, zip_uint64_t start, zip_int64_t len, zip_error_t* e) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->source_filep_create(file, start, len, e) : nullptr;
}
void zip_source_free(zip_source_t* src) {
  if (const Zip* lib = zl::table_if_loaded()) lib->source_free(src);
}
int zip_stat(zip_t* za, const char* name, zip_flags_t flags, zip_stat_t* st) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->stat(za, name, flags, st) : -1;
}
void zip_stat_init(zip_stat_t* st) {
  if (const Zip* lib = zl::table_if_loaded()) lib->stat_init(st);
}
const char* zip_strerror(zip_t* za) {
  const Zip* lib = zl::table_if_loaded();
  return lib != nullptr ? lib->strerror(za) : unavailable;
}

}  // extern "C"
