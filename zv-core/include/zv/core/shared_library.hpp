#pragma once
// Shared libraries opened on first use. Every library the program links costs start-up time
// in the dynamic loader, whether the command needs it or not; a library only some commands
// need (the HTTP client, the credential store, the Bluetooth bus, ...) is therefore opened by
// the first call that needs it instead, and its functions are resolved once into a table of
// typed pointers. A library that cannot be opened is an error value, which the component
// turns into its own error: never an abort.
//
//   // The functions this component calls, typed by the library's own declarations (the
//   // header is read for its types only; nothing links against the library).
//   struct Curl {
//     decltype(&::curl_easy_init) easy_init;
//     decltype(&::curl_easy_cleanup) easy_cleanup;
//     void bind(zv::core::SymbolBinder& b) {
//       b(easy_init, "curl_easy_init");
//       b(easy_cleanup, "curl_easy_cleanup");
//     }
//   };
//   const zv::core::LazyLibrary<Curl>& libcurl() {
//     static const zv::core::LazyLibrary<Curl> lib{"libcurl", {"libcurl.so.4"}};
//     return lib;
//   }
//   ...
//   auto curl = libcurl().get();   // loads on the first call, from any thread
//   if (!curl) return std::unexpected(MyError{curl.error()});
//   CURL* h = (*curl)->easy_init();
//
// A table may also hold data symbols: `b(format, "sd_bus_object_vtable_format")` with a
// `const unsigned* format` member. One-time set-up after loading (a global init call) belongs
// next to the component's own calls, in a `std::call_once` of its own.
//
// The environment variable ZENTRAVOKE_UNLOADABLE_LIBRARIES (labels separated by commas) makes
// the named libraries fail to load, so that tests can show the error path of a component
// through the real program. It can only take a library away, never put another in its place.

#include <expected>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zv::core {

// Resolves the symbols of one opened library into a table's members; remembers the first
// name it could not find.
class SymbolBinder {
 public:
  explicit SymbolBinder(void* handle) : handle_(handle) {}

  template <class F>
    requires std::is_function_v<F>
  void operator()(F*& slot, const char* name) {
    slot = reinterpret_cast<F*>(find(name));
  }
  template <class T>
    requires(!std::is_function_v<T>)
  void operator()(T*& slot, const char* name) {
    slot = static_cast<T*>(find(name));
  }

  // Empty when every symbol was found.
  const std::string& missing() const { return missing_; }

 private:
  void* find(const char* name);
  void* handle_;
  std::string missing_;
};

namespace detail {

// Opens the first of `file_names` that loads; the error names `label` and why each failed.
std::expected<void*, std::string> open_library(std::string_view label,
                                               const std::vector<const char*>& file_names);
std::string missing_symbol_text(std::string_view label, std::string_view symbol);

}  // namespace detail

// One library and its table. Construct it as a function-local static: nothing is opened until
// the first `get()`.
template <class Table>
class LazyLibrary {
 public:
  // `label` names the library in error texts ("libcurl"); `file_names` are tried in order.
  LazyLibrary(std::string_view label, std::initializer_list<const char*> file_names)
      : label_(label), file_names_(file_names) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The resolved table, or why the library cannot be used. Opens the library on the first
  // call; later calls give the same answer. The library stays loaded until the process ends.
  std::expected<const Table*, std::string> get() const {
    std::call_once(once_, [this] { load(); });
    if (!error_.empty()) return std::unexpected(error_);
    return &table_;
  }
  // The same answer in two halves, for a component that checks `error()` once at its entry
  // and then reaches the table where no error can be given: nullptr when unusable.
  const Table* loaded() const {
    auto table = get();
    return table ? *table : nullptr;
  }
  std::optional<std::string> error() const {
    auto table = get();
    if (table) return std::nullopt;
    return table.error();
  }

 private:
  void load() const {
    auto handle = detail::open_library(label_, file_names_);
    if (!handle) {
      error_ = std::move(handle.error());
      return;
    }
    SymbolBinder binder{*handle};
    table_.bind(binder);
    if (!binder.missing().empty()) error_ = detail::missing_symbol_text(label_, binder.missing());
  }

  std::string label_;
  std::vector<const char*> file_names_;
  mutable std::once_flag once_;
  mutable Table table_{};
  mutable std::string error_;
};

}  // namespace zv::core
