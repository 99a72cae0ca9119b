#include <zv/cli/config/family.hpp>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include <zv/cli/app/config/config.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/config/grammar.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::cli::commands::config {

namespace fs = std::filesystem;
using zv::cli::app::Subcommand;
using zv::cli::app::Subcommands;
namespace folders = zv::platform::folders;
namespace out = zv::cli::app::output;
using zv::cli::app::config::Config;

std::expected<fs::path, std::string> data_dir() {
  auto dir = folders::config_dir();
  if (!dir) return std::unexpected(folders::message(dir.error()));
  return *dir / "zentravoke";
}

std::expected<fs::path, std::string> cache_dir() {
  auto dir = folders::cache_dir();
  if (!dir) return std::unexpected(folders::message(dir.error()));
  return *dir / "zentravoke";
}

std::expected<fs::path, std::string> socket_path() {
  // $UID names the socket when it is a plain number; anything else could escape the folder.
  // The name ends as the daemon's does (local_socket::socket_path); nothing is created here.
  std::string uid = "0";
  if (const char* v = std::getenv("UID"); v != nullptr && *v != '\0') {
    std::string_view s(v);
    if (s.find_first_not_of("0123456789") == std::string_view::npos) uid = s;
  }
  std::string name = "zentravoke-" + uid + ".sock";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return fs::path(runtime) / name;
  }
  auto home = folders::home_dir();
  if (!home) return std::unexpected(folders::message(home.error()));
  return *home / ".zentravoke" / "run" / name;
}

namespace {

std::string show(const fs::path& p) { return folders::display(p); }

void print_plain(std::string_view line) { out::write_line_stdout(line); }
void print_err(std::string_view line) { out::write_line_stderr(line); }

// Moves the configuration that could not be loaded to a name that says when, in the same
// folder and readable only by the user (it may hold the login token); the new name.
std::expected<fs::path, std::string> move_aside(const fs::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path.string() + ".unreadable-" + stamp;
  return zv::platform::files::move_aside(path, base);
}

// Every subcommand needs the file's location; without a home folder there is none.
std::expected<fs::path, int> locate() {
  auto path = zv::cli::app::config::config_file_path();
  if (!path) {
    print_err("cannot locate the configuration file: " + path.error().message);
    return std::unexpected(1);
  }
  return *path;
}

int run_init(const Init& args, const zv::cli::app::Context& ctx) {
  if (!args.new_) {
    print_err("Pass --new to initialize or repair this user's config.");
    return 1;
  }
  auto path = locate();
  if (!path) return path.error();
  auto data = data_dir();
  auto cache = cache_dir();
  if (!data || !cache) {
    print_err("cannot locate the data and cache folders: " + (data ? cache.error() : data.error()));
    return 1;
  }
  std::error_code ec;
  const bool created = !fs::exists(fs::symlink_status(*path, ec));
  for (const fs::path& dir : {path->parent_path(), *data, *cache}) {
    if (dir.empty()) continue;
    if (auto made = folders::create_private_dirs(dir); !made) {
      print_err("failed to create " + show(dir) + ": " + made.error());
      return 1;
    }
  }
  // Load and save at once: the file comes back in canonical form, with every member that
  // loads; a file that does not load is moved aside and replaced by the defaults (the
  // explicit repair), so that nothing it held is lost.
  Config cfg = Config::load_for_update(false);
  if (cfg.source == Config::Source::unreadable_file && fs::exists(fs::symlink_status(*path, ec))) {
    auto aside = move_aside(*path);
    if (!aside) {
      print_err("[config] Not replacing " + show(*path) + ": it cannot be moved aside: " + aside.error());
      return 1;
    }
    print_err("[config] Moved the unreadable " + show(*path) + " (" + cfg.load_problem + ") to " + show(*aside));
  }
  if (!cfg.save(zv::cli::app::config::SaveMode::replace_unreadable)) return 1;
  if (ctx.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["cache_dir"] = show(*cache);
    obj["config_path"] = show(*path);
    obj["created"] = created;
    obj["data_dir"] = show(*data);
    out::print_json_value(obj);
  } else {
    ctx.out().print_green(created ? "Zentravoke config initialized." : "Zentravoke config is ready.");
    ctx.out().print_dim("  config: " + show(*path));
    ctx.out().print_dim("  data:   " + show(*data));
    ctx.out().print_dim("  cache:  " + show(*cache));
  }
  return 0;
}

int run_get(const Get& args) {
  if (auto path = locate(); !path) return path.error();
  Config cfg = Config::load();
  if (auto v = cfg.get_setting(args.key)) {
    print_plain(*v);
    return 0;
  }
  for (const auto& [k, v] : cfg.effective_settings()) {
    if (k == args.key) {
      print_plain(v);
      return 0;
    }
  }
  print_err("config key not found: " + args.key);
  return 1;
}

int run_set(const Set& args, const zv::cli::app::Context& ctx) {
  if (auto path = locate(); !path) return path.error();
  Config cfg = Config::load();
  auto stored = cfg.set_setting_checked(args.key, args.value);
  if (!stored) return 1;
  if (!*stored) {
    print_err("cannot set protected key: " + args.key);
    return 1;
  }
  if (!ctx.json()) print_plain(args.key + " = " + args.value);
  return 0;
}

int run_list(const zv::cli::app::Context& ctx) {
  if (auto path = locate(); !path) return path.error();
  Config cfg = Config::load();
  if (!ctx.json()) {
    print_plain("Configuration:");
    for (const auto& [k, v] : cfg.effective_settings()) print_plain("  " + k + " = " + v);
  }
  return 0;
}

int run_path(const zv::cli::app::Context& ctx) {
  auto path = locate();
  if (!path) return path.error();
  auto data = data_dir();
  auto cache = cache_dir();
  auto socket = socket_path();
  if (!data || !cache || !socket) {
    print_err("cannot locate the program's folders: " +
              (!data ? data.error() : !cache ? cache.error() : socket.error()));
    return 1;
  }
  if (!ctx.json()) {
    print_plain("Zentravoke paths:");
    print_plain("  config: " + show(*path));
    print_plain("  data:   " + show(*data));
    print_plain("  cache:  " + show(*cache));
    print_plain("  socket: " + show(*socket));
  }
  return 0;
}

}  // namespace

Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "init",
       .about = "Initialize local Zentravoke configuration for this machine",
       .grammar = init_arguments,
       .read = check_with<read_init>,
       .run = run_with<read_init, run_init>},
      {.word = "get",
       .about = "Get a configuration value by key",
       .grammar = get_arguments,
       .read = check_with<read_get>,
       .run = run_with<read_get, run_get>},
      {.word = "set",
       .about = "Set a configuration value",
       .grammar = set_arguments,
       .read = check_with<read_set>,
       .run = run_with<read_set, run_set>},
      {.word = "list", .about = "List all configuration values", .run = run_with<run_list>},
      {.word = "path", .about = "Show config, data, cache, and socket file paths", .run = run_with<run_path>},
  };
  return rows;
}

}  // namespace zv::cli::commands::config
