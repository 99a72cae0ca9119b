#include <zv/cli/doctor/checks.hpp>

#include <iterator>
#include <optional>
#include <system_error>


#include <zv/cli/app/config/config.hpp>
#include <zv/cli/app/registry.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/sha256.hpp>
#include <zv/core/unicode.hpp>
#include <zv/daemon/supervisor.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/client.hpp>

namespace zv::cli::commands::doctor::checks {

namespace fs = std::filesystem;
namespace j = zv::core::json;
using zv::platform::folders::display;

const j::EnumNames<AssetKind>& json_enum(j::For<AssetKind>) {
  static const j::EnumNames<AssetKind> names{
      {"onnx_model", AssetKind::onnx_model},
      {"rule_pack", AssetKind::rule_pack},
      {"action_set", AssetKind::action_set},
      {"certificate", AssetKind::certificate},
  };
  return names;
}

const j::Record<AssetEntry>& json_record(j::For<AssetEntry>) {
  static const j::Record<AssetEntry> r{"AssetEntry",
                                       {
                                           j::required("name", &AssetEntry::name),
                                           j::required("version", &AssetEntry::version),
                                           j::required("url", &AssetEntry::url),
                                           j::required("sha256", &AssetEntry::sha256),
                                           j::optional("sig", &AssetEntry::sig),
                                           j::optional("min_cli_version", &AssetEntry::min_cli_version),
                                           j::required("kind", &AssetEntry::kind),
                                       }};
  return r;
}

const j::Record<AssetManifest>& json_record(j::For<AssetManifest>) {
  static const j::Record<AssetManifest> r{"AssetManifest",
                                          {
                                              j::required("schema_version", &AssetManifest::schema_version),
                                              j::required("assets", &AssetManifest::assets),
                                          }};
  return r;
}

namespace {

// A path exists when its metadata can be read, whatever it names.
bool path_exists(const fs::path& p) {
  if (p.empty()) return false;
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

std::string io_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

Places locate() {
  Places p;
  if (auto file = zv::cli::app::config::config_file_path()) p.config_file = *file;
  p.config_dir = p.config_file.has_parent_path() ? p.config_file.parent_path() : fs::path("/tmp");
  fs::path base = "/tmp";
  if (auto c = zv::platform::folders::config_dir()) base = *c;
  else if (auto h = zv::platform::folders::home_dir()) base = *h;
  p.plugin_dir = base / "zentravoke" / "plugins";
  p.assets_dir = base / "zentravoke" / "assets";
  p.pipe_name = zv::daemon::supervisor::default_pipe_name();
  if (auto s = zv::platform::local_socket::socket_path(p.pipe_name)) p.daemon_socket = *s;
  return p;
}

std::vector<CheckResult> env(const Places& p) {
  std::vector<CheckResult> out;
  out.push_back(CheckResult::pass(
      "cpp_runtime", "C++ runtime OK (built with " + std::string(zv::cli::app::program_version) + ")"));

  const std::string dir = display(p.config_dir);
  if (path_exists(p.config_dir))
    out.push_back(CheckResult::pass("config_dir", "Config directory readable: " + dir));
  else
    out.push_back(CheckResult::warn("config_dir", "Config directory missing: " + dir)
                      .with_hint("Run 'zentravoke login' to create it"));

  std::error_code ec;
  if (!fs::is_directory(p.config_dir, ec)) {
    out.push_back(CheckResult::warn("data_dir_writable", "Data directory does not exist yet"));
  } else {
    // Written as the program writes its files there (a temporary renamed into place), so that
    // a link planted under the probe's name is replaced, never written through.
    const fs::path probe = p.config_dir / ".doctor_write_test";
    auto written = zv::platform::files::write_private_file_atomic(probe, "test");
    if (written) {
      fs::remove(probe, ec);  // a probe that stays behind is harmless
      out.push_back(CheckResult::pass("data_dir_writable", "Data directory writable: " + dir));
    } else {
      out.push_back(CheckResult::fail("data_dir_writable", "Data directory not writable: " + written.error())
                        .with_hint("Check permissions on " + dir));
    }
  }

#if defined(__x86_64__)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "aarch64";
#else
  constexpr std::string_view arch = "unknown";
#endif
  out.push_back(CheckResult::pass("os_info", "linux / " + std::string(arch)));
  return out;
}

std::vector<CheckResult> security(const Places& p) {
  std::vector<CheckResult> out;
  out.push_back(CheckResult::pass("config_file_perms",
                                  path_exists(p.config_file)
                                      ? "Config file exists (permission check not available on this platform)"
                                      : "No config file yet (secure by default)"));
  out.push_back(CheckResult::pass("rpc_socket",
                                  path_exists(p.daemon_socket)
                                      ? "Daemon socket exists (permission check not available on this platform)"
                                      : "Daemon socket not present (daemon not running)"));
  out.push_back(CheckResult::pass("plugin_dir_security", path_exists(p.plugin_dir)
                                                              ? "Plugin directory exists"
                                                              : "Plugin directory does not exist yet (no plugins installed)"));
  return out;
}

std::expected<AssetManifest, std::string> read_manifest(std::string_view text) {
  auto m = j::read<AssetManifest>(text);
  if (!m) return std::unexpected(m.error().message());
  return std::move(*m);
}

std::string AssetCheckError::message() const {
  const auto& m = std::get<HashMismatch>(error);
  return "hash mismatch: expected=" + m.expected + ", actual=" + m.actual;
}

namespace {

std::expected<void, AssetCheckError> compare_asset_hash(std::string actual, std::string_view expected) {
  if (actual == expected) return {};
  return std::unexpected(AssetCheckError{HashMismatch{std::string(expected), std::move(actual)}});
}

}  // namespace

std::expected<void, AssetCheckError> verify_asset_hash(std::span<const std::uint8_t> bytes, std::string_view expected) {
  return compare_asset_hash(zv::core::hex::encode(zv::core::sha256(bytes)), expected);
}

namespace {

// A manifest lists a few assets; a file this large is no manifest.
constexpr std::size_t max_manifest_bytes = std::size_t{16} << 20;
// Far above any asset (a model file in one piece stays below 2 GiB); reading stops here.
constexpr std::uint64_t max_asset_bytes = std::uint64_t{4} << 30;

// Why a file could not be read, as a check reports it: the system's text, its size, or that it
// is no file at all (a FIFO would hold the doctor until something wrote to it).
std::string read_failure_text(const zv::platform::files::ReadFailure& f, std::uint64_t limit) {
  if (f.too_large) return "larger than " + std::to_string(limit >> 20) + " MiB";
  if (f.not_regular) return "not a regular file";
  return io_text(std::error_code(f.error, std::generic_category()));
}

// Whether a manifest's asset name is a relative path that stays inside the assets folder: the
// manifest comes from outside, and a name such as "/etc/shadow" or "../../x" would have the
// doctor hash whatever it names. A NUL would end the name early where the system reads it.
bool stays_inside(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  const fs::path p(name);
  if (p.has_root_path()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// The SHA-256 of a file, read piece by piece: an asset is never held whole.
std::expected<std::string, std::string> file_sha256(const fs::path& path) {
  zv::core::Sha256 hash;
  auto read = zv::platform::files::read_regular_file_pieces(path, max_asset_bytes, [&](std::string_view piece) {
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    return true;
  });
  if (!read) return std::unexpected(read_failure_text(read.error(), max_asset_bytes));
  return zv::core::hex::encode(hash.finish());
}

}  // namespace

std::vector<CheckResult> assets(const Places& p) {
  std::vector<CheckResult> out;
  if (!path_exists(p.assets_dir)) {
    out.push_back(CheckResult::warn("assets_dir", "Assets directory does not exist yet")
                      .with_hint("Assets will be downloaded on first daemon start"));
    return out;
  }
  out.push_back(CheckResult::pass("assets_dir", "Assets directory exists: " + display(p.assets_dir)));

  const fs::path manifest_path = p.assets_dir / "manifest.json";
  if (!path_exists(manifest_path)) {
    out.push_back(CheckResult::warn("manifest_file", "Asset manifest not found")
                      .with_hint("Run daemon to fetch the latest asset manifest"));
    return out;
  }
  auto text = zv::platform::files::read_regular_file_bounded(manifest_path, max_manifest_bytes);
  // The manifest is read as UTF-8 text: bytes that are not fail the read itself, before any
  // parsing.
  std::optional<std::string> unread;
  if (!text)
    unread = read_failure_text(text.error(), max_manifest_bytes);
  else if (!zv::core::is_valid_utf8(*text))
    unread = "stream did not contain valid UTF-8";
  if (unread) {
    out.push_back(CheckResult::fail("manifest_read", "Cannot read manifest: " + *unread));
    return out;
  }
  auto manifest = read_manifest(*text);
  if (!manifest) {
    out.push_back(CheckResult::fail("manifest_parse", "Manifest parse error: " + manifest.error())
                      .with_hint("Delete manifest.json and restart daemon to re-fetch"));
    return out;
  }
  out.push_back(CheckResult::pass("manifest_parse", "Manifest valid: schema v" +
                                                        std::to_string(manifest->schema_version) + ", " +
                                                        std::to_string(manifest->assets.size()) + " assets"));

  for (const auto& entry : manifest->assets) {
    const std::string& n = entry.name;
    if (!stays_inside(n)) {
      out.push_back(
          CheckResult::fail("asset_" + n + "_name", "Asset name is not a path inside the assets directory: " + n)
              .with_hint("Asset names must be relative paths inside the assets directory; delete "
                         "manifest.json and restart daemon to re-fetch"));
      continue;
    }
    const fs::path file = p.assets_dir / n;
    if (!path_exists(file)) {
      out.push_back(CheckResult::warn("asset_" + n, "Asset file missing: " + n));
      continue;
    }
    auto actual = file_sha256(file);
    if (!actual) {
      out.push_back(CheckResult::fail("asset_" + n + "_read", "Cannot read asset " + n + ": " + actual.error()));
      continue;
    }
    auto verdict = compare_asset_hash(*actual, entry.sha256);
    if (verdict)
      out.push_back(CheckResult::pass("asset_" + n + "_hash", n + ": SHA-256 OK (v" + entry.version + ")"));
    else
      out.push_back(CheckResult::fail("asset_" + n + "_hash", "asset_signature_mismatch: " + verdict.error().message())
                        .with_hint("Re-download " + n + " or check for tampering"));
  }
  return out;
}

asio::awaitable<std::vector<CheckResult>> ipc(Places p, std::chrono::milliseconds reply_limit) {
  std::vector<CheckResult> out;
  if (!path_exists(p.daemon_socket)) {
    out.push_back(CheckResult::warn("daemon_socket", "Daemon socket not found (daemon not running)")
                      .with_hint("Start daemon with: zentravoke daemon start"));
    co_return out;
  }
  auto client = co_await zv::rpc::client::RpcClient::connect(p.daemon_socket, reply_limit);
  if (!client) {
    out.push_back(CheckResult::warn("daemon_socket", "Socket exists but cannot connect (daemon may have crashed)")
                      .with_hint("Try: zentravoke daemon restart"));
    co_return out;
  }
  out.push_back(CheckResult::pass("daemon_socket", "Connected to daemon at " + p.pipe_name));
  // Bounded: a daemon that accepts and never answers is reported, not waited for.
  auto reply = co_await client->call("daemon.status", std::nullopt, reply_limit);
  if (!reply)
    out.push_back(CheckResult::warn("daemon_ping", "Failed to ping daemon: " + reply.error().message()));
  else if (reply->result)
    out.push_back(CheckResult::pass("daemon_ping", "Daemon status: " + j::write(*reply->result)));
  else if (reply->error)
    out.push_back(CheckResult::warn("daemon_ping", "Daemon returned error: " + reply->error->message));
  co_return out;
}

}  // namespace zv::cli::commands::doctor::checks
