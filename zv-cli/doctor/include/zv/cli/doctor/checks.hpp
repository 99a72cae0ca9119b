#pragma once
// The checks of the sections that have some: env, perms, assets and ipc; and the asset
// manifest with its digest comparison.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/doctor/registry.hpp>

namespace zv::cli::commands::doctor::checks {

using registry::CheckResult;

// The folders and files the checks look at. `locate()` works them out for this user; tests
// hand their own.
struct Places {
  std::filesystem::path config_file;  // empty: no configuration path could be worked out
  std::filesystem::path config_dir;   // also the data folder
  std::filesystem::path plugin_dir;
  std::filesystem::path assets_dir;
  std::string pipe_name;
  std::filesystem::path daemon_socket;  // empty: no runtime folder
};
Places locate();

std::vector<CheckResult> env(const Places& p);
std::vector<CheckResult> security(const Places& p);
// The manifest and each asset must be regular files (a FIFO or a device is that check's
// "not a regular file" error, never waited on), and an asset name a relative path inside the
// assets folder (otherwise the error "asset_<name>_name", and nothing is opened for it).
std::vector<CheckResult> assets(const Places& p);
// Every wait on the daemon is bounded: a daemon that accepts and never answers becomes a
// warning after `reply_limit`.
asio::awaitable<std::vector<CheckResult>> ipc(Places p,
                                              std::chrono::milliseconds reply_limit = std::chrono::seconds(3));

// ---- Asset manifest -----------------------------------------------------------------------

enum class AssetKind : std::uint8_t { onnx_model, rule_pack, action_set, certificate };

struct AssetEntry {
  std::string name;
  std::string version;
  std::string url;
  std::string sha256;
  std::optional<std::string> sig;
  std::optional<std::string> min_cli_version;
  AssetKind kind = AssetKind::onnx_model;
};

struct AssetManifest {
  std::uint32_t schema_version = 0;
  std::vector<AssetEntry> assets;
};

// Strict: repeated, missing or mistyped members and an unknown kind are errors (the reader's
// message, ending with the line and column).
std::expected<AssetManifest, std::string> read_manifest(std::string_view text);

struct HashMismatch {
  std::string expected;
  std::string actual;
};
struct AssetCheckError {
  std::variant<HashMismatch> error;
  std::string message() const;
};

// SHA-256 of `bytes` as 64 lowercase hex digits, compared byte for byte with `expected`.
std::expected<void, AssetCheckError> verify_asset_hash(std::span<const std::uint8_t> bytes,
                                                       std::string_view expected);

}  // namespace zv::cli::commands::doctor::checks
