#include <zv/core/shared_library.hpp>

#include <dlfcn.h>

#include <cstdlib>

namespace zv::core {

void* SymbolBinder::find(const char* name) {
  // The handle also reaches the libraries this one depends on (GLib's functions through
  // libsecret's handle, for example).
  void* p = ::dlsym(handle_, name);
  if (p == nullptr && missing_.empty()) missing_ = name;
  return p;
}

namespace detail {

namespace {

bool disabled_by_environment(std::string_view label) {
  const char* list = std::getenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES");
  if (list == nullptr) return false;
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (rest.substr(0, comma) == label) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::expected<void*, std::string> open_library(std::string_view label,
                                               const std::vector<const char*>& file_names) {
  std::string why;
  if (disabled_by_environment(label)) {
    why = "disabled by ZENTRAVOKE_UNLOADABLE_LIBRARIES";
  } else {
    for (const char* name : file_names) {
      // Never closed: libraries such as GLib cannot be unloaded safely, and the program
      // ends soon enough.
      void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (handle != nullptr) return handle;
      const char* error = ::dlerror();
      if (!why.empty()) why += "; ";
      why += error != nullptr ? error : name;
    }
  }
  std::string text = "cannot load ";
  text.append(label);
  if (!why.empty()) text.append(" (").append(why).append(")");
  return std::unexpected(std::move(text));
}

std::string missing_symbol_text(std::string_view label, std::string_view symbol) {
  std::string text = "cannot use ";
  text.append(label).append(": it has no ").append(symbol);
  return text;
}

}  // namespace detail
}  // namespace zv::core
