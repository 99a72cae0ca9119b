/*
 * Works out the user's config, cache and data folders, and makes folders that only their owner can
 * enter. Each lookup takes its XDG variable first and otherwise builds on home_dir, whose error it
 * passes on. The lookups read the environment anew on each call and create nothing; making a
 * folder is a separate step, which reports failure as system error text.
 */
#include <zv/platform/data_folder.hpp>
#include <zv/platform/folders.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <zv/core/unicode.hpp>

namespace zv::platform::folders {

namespace fs = std::filesystem;

std::string message(FolderError e) {
  switch (e) {
    case FolderError::no_home:
      return "cannot find the home folder: $HOME is not set and the user has no entry in the "
             "password database";
  }
  return "unknown folder error";
}

namespace {

const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// An XDG variable counts only when it holds an absolute path; relative values are to be
// ignored (they would depend on the working directory).
const char* xdg_var(const char* name) {
  const char* v = env_nonempty(name);
  return v != nullptr && v[0] == '/' ? v : nullptr;
}

}  // namespace

FolderResult<fs::path> home_dir() {
  if (const char* h = env_nonempty("HOME")) return fs::path(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no fixed size, hence the fallback.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves result null, so
  // both are checked. The strings of pw lie in buf, so the path is copied out before buf goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
    return fs::path(result->pw_dir);
  }
  return std::unexpected(FolderError::no_home);
}

FolderResult<fs::path> config_dir() {
  if (const char* v = xdg_var("XDG_CONFIG_HOME")) return fs::path(v);
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".config";
}

FolderResult<fs::path> cache_dir() {
  if (const char* v = xdg_var("XDG_CACHE_HOME")) return fs::path(v);
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".cache";
}

FolderResult<fs::path> data_dir() {
  if (const char* v = xdg_var("XDG_DATA_HOME")) return fs::path(v);
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".local" / "share";
}

std::string display(const fs::path& p) { return zv::core::from_utf8_lossy(p.native()); }

std::expected<void, std::string> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  // Walk down from the first missing ancestor so that every folder made here is 0700 from the
  // moment it exists (mkdir applies the mode itself, no chmod window).
  std::vector<fs::path> missing;
  fs::path cur = dir;
  while (!cur.empty()) {
    struct stat st{};
    if (::stat(cur.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string(std::strerror(ENOTDIR)));
      break;
    }
    if (errno != ENOENT) return std::unexpected(std::string(std::strerror(errno)));
    // Deepest first: for /a/b/c with only /a present this holds /a/b/c, /a/b, and the loop below
    // runs backwards to make /a/b before /a/b/c.
    missing.push_back(cur);
    fs::path parent = cur.parent_path();
    // The root is its own parent, so without this the walk would never end; a relative path ends
    // at the empty one instead.
    if (parent == cur) break;
    cur = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may make the folder after the walk, and because
    // "/a/b/" lists both "/a/b" and "/a/b/", the same folder twice.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(std::string(std::strerror(errno)));
    }
  }
  return {};
}

}  // namespace zv::platform::folders
