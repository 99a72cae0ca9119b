// Keyword spotting on disk: `voice model install|list|doctor` and `voice keywords prepare`.
// Downloads go through `curl`, unpacking through `tar`, tokenizing through `sherpa-onnx-cli`.
#include <chrono>
#include <fstream>

#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/sha256.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/child_process.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>
#include <zv/platform/process.hpp>
#include <zv/voice/models.hpp>
#include <zv/voice/recognition.hpp>
#include <zv/voice/recognizer.hpp>

#include "internal.hpp"

namespace zv::voice::session::detail {

namespace fs = std::filesystem;
namespace cp = zv::platform::child_process;
using zv::platform::folders::display;

namespace {

constexpr std::string_view manifest_name = recognizer::model_manifest_name;

// The archives this program knows by model id. Another model needs --url.
std::optional<std::string> known_archive_url(std::string_view model_id) {
  if (model_id == recognizer::default_model_id())
    return "https://github.com/k2-fsa/sherpa-onnx/releases/download/kws-models/" + recognizer::default_model_id() +
           ".tar.bz2";
  return std::nullopt;
}

std::uint64_t unix_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::expected<std::optional<fs::path>, std::string> first_model_file(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::optional<fs::path>{};
  std::vector<fs::path> kept;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const std::string name = it->path().filename().string();
    if (zv::core::is_valid_utf8(name) && name.starts_with(prefix) && name.ends_with(".onnx"))
      kept.push_back(it->path());
  }
  if (ec) return std::unexpected(ec.message());
  if (kept.empty()) return std::optional<fs::path>{};
  return std::optional<fs::path>{*std::min_element(kept.begin(), kept.end())};
}

std::expected<std::vector<fs::path>, std::string> subdirectories(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> out;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    if (it->is_directory(ec)) out.push_back(it->path());
  }
  if (ec) return std::unexpected(ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<std::string, std::string> sha256_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected("cannot open " + display(path) + ": " +
                           std::error_code(errno, std::generic_category()).message());
  zv::core::Sha256 h;
  std::vector<char> buf(64 * 1024);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    h.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buf.data()),
                                           static_cast<std::size_t>(in.gcount())));
  if (in.bad()) return std::unexpected("cannot read " + display(path));
  const auto digest = h.finish();
  return zv::core::hex::encode(digest);
}

bool exists_at(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// Why a target that this program installed is incomplete, or nothing. Only the program's own
// manifest can say so: written last by an install, it vouches for the model files beside it,
// and one that does not read whole is the trace of an install cut short. A target without it
// (another folder, a plain file) was not installed here and is taken as it is.
std::optional<std::string> incomplete_install(const fs::path& target) {
  const fs::path manifest_path = target / std::string(manifest_name);
  if (!exists_at(manifest_path)) return std::nullopt;
  // The manifest holds a few hundred bytes; a folder, a device or a huge file in its place is an
  // install this program cannot vouch for.
  constexpr std::size_t max_manifest_bytes = 1 << 20;
  auto text = zv::platform::files::read_regular_file_bounded(manifest_path, max_manifest_bytes);
  if (!text && text.error().too_large) return std::string(manifest_name) + " is larger than 1 MiB";
  if (!text) return "cannot read " + std::string(manifest_name);
  if (auto ok = recognizer::check_model_manifest(*text); !ok) return ok.error();
  for (std::string_view prefix : {"encoder", "decoder", "joiner"}) {
    auto f = first_model_file(target, prefix);
    if (!f || !*f) return "no " + std::string(prefix) + " model file";
  }
  std::error_code ec;
  if (!fs::is_regular_file(target / "tokens.txt", ec)) return std::string("no tokens.txt");
  return std::nullopt;
}

asio::awaitable<Outcome> model_list(VoiceIo& io) {
  const fs::path root = recognizer::voice_models_root();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    warn(io, "No voice model cache found: " + display(root));
    co_return Outcome{};
  }
  struct Row {
    std::string name;
    fs::path path;
    bool complete;
  };
  std::vector<Row> rows;
  fs::directory_iterator it(root, ec);
  if (ec) co_return std::unexpected(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) co_return std::unexpected(ec.message());
    const std::string name = it->path().filename().string();
    if (!it->is_directory(ec) || !zv::core::is_valid_utf8(name) || name == "downloads" || name.starts_with("."))
      continue;
    bool complete = fs::is_regular_file(it->path() / "tokens.txt", ec);
    for (std::string_view prefix : {"encoder", "decoder", "joiner"}) {
      auto f = first_model_file(it->path(), prefix);
      if (!f) co_return std::unexpected(f.error());
      complete = complete && f->has_value();
    }
    rows.push_back({name, it->path(), complete});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  if (rows.empty()) {
    warn(io, "No installed Sherpa KWS models under " + display(root));
    co_return Outcome{};
  }
  std::string lines;
  for (const auto& r : rows)
    lines += r.name + " [" + (r.complete ? "ok" : "incomplete") + "] " + display(r.path) + '\n';
  print(io, lines);
  co_return Outcome{};
}

asio::awaitable<Outcome> model_install(Words words, VoiceIo& io) {
  std::string model_id = recognizer::default_model_id();
  std::optional<std::string> url;
  std::optional<fs::path> dir;
  bool force = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    auto m = take_option(words, i, "--model-id", "--model-id requires a value", value);
    if (!m) co_return std::unexpected(m.error());
    if (*m) {
      model_id = value;
      continue;
    }
    auto u = take_option(words, i, "--url", "--url requires a value", value);
    if (!u) co_return std::unexpected(u.error());
    if (*u) {
      url = value;
      continue;
    }
    auto d = take_option(words, i, "--dir", "--dir requires a path", value);
    if (!d) co_return std::unexpected(d.error());
    if (*d) {
      dir = fs::path(value);
      continue;
    }
    if (words[i] == "--force") {
      force = true;
      continue;
    }
    co_return std::unexpected("unknown voice model install option: " + words[i]);
  }
  if (zv::core::trim(model_id).empty()) co_return std::unexpected(std::string("--model-id must not be empty"));
  if (url && zv::core::trim(*url).empty()) co_return std::unexpected(std::string("--url must not be empty"));
  // The id names a folder and an archive file: one plain path component only.
  if (model_id == "." || model_id == ".." || model_id.find('/') != std::string::npos ||
      model_id.find('\0') != std::string::npos)
    co_return std::unexpected("invalid model id: " + model_id);
  if (!url) {
    url = known_archive_url(model_id);
    if (!url) co_return std::unexpected("unknown model id: " + model_id + " (give --url for its archive)");
  }
  // A leading "-" would reach curl as an option.
  if (url->starts_with("-")) co_return std::unexpected("invalid --url: " + *url);

  const fs::path target = dir ? *dir : recognizer::model_dir_for_id(model_id);
  if (exists_at(target) && !force) {
    if (auto why = incomplete_install(target))
      co_return std::unexpected("Model at " + display(target) + " does not match its manifest (" + *why +
                                "); use --force to reinstall");
    info(io, "Model already exists: " + display(target) + " (use --force to reinstall)");
    co_return Outcome{};
  }
  const fs::path base = target.has_parent_path() ? target.parent_path() : recognizer::voice_models_root();
  std::error_code ec;
  fs::create_directories(base / "downloads", ec);
  if (ec) co_return std::unexpected(ec.message());
  const fs::path archive = base / "downloads" / (model_id + ".tar.bz2");
  info(io, "Downloading " + *url + " -> " + display(archive));
  auto curl_job = [archive, u = *url] {
    return cp::run(
        {.argv = {"curl", "-L", "--fail", "--show-error", "--output", archive.string(), u}, .capture = false});
  };
  auto curl = co_await zv::core::run_blocking(std::move(curl_job));
  if (!curl || !*curl) co_return std::unexpected(curl ? curl->error() : std::string("curl stopped"));
  if (!(*curl)->success) co_return std::unexpected("curl failed with status " + (*curl)->status);
  auto digest = sha256_file(archive);
  if (!digest) co_return std::unexpected(digest.error());

  const fs::path extract =
      base / (".extract-" + std::to_string(zv::platform::process::current_pid()) + "-" + std::to_string(unix_ms()));
  if (exists_at(extract)) fs::remove_all(extract, ec);
  if (ec) co_return std::unexpected(ec.message());
  fs::create_directories(extract, ec);
  if (ec) co_return std::unexpected(ec.message());
  info(io, "Extracting " + display(archive));
  auto tar_job = [archive, extract] {
    return cp::run({.argv = {"tar", "-xjf", archive.string(), "-C", extract.string()}, .capture = false});
  };
  auto tar = co_await zv::core::run_blocking(std::move(tar_job));
  if (!tar || !*tar) co_return std::unexpected(tar ? tar->error() : std::string("tar stopped"));
  auto drop_extract = [&] {
    std::error_code ignored;
    fs::remove_all(extract, ignored);
  };
  if (!(*tar)->success) {
    drop_extract();
    co_return std::unexpected("tar failed with status " + (*tar)->status);
  }
  auto folders = subdirectories(extract);
  if (!folders) {
    drop_extract();
    co_return std::unexpected(folders.error());
  }
  // Only the model named: its own folder, or the archive's only folder.
  std::optional<fs::path> model_folder;
  for (const auto& f : *folders)
    if (f.filename() == model_id) model_folder = f;
  if (!model_folder && folders->size() == 1) model_folder = folders->front();
  if (!model_folder) {
    drop_extract();
    co_return std::unexpected("model archive did not contain a top-level directory: " + display(archive));
  }
  if (exists_at(target)) {
    // Only a folder is replaced; a plain file at the target stays and fails the install.
    if (fs::is_directory(fs::symlink_status(target, ec)))
      fs::remove_all(target, ec);
    else
      ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (!ec && target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (!ec) fs::rename(*model_folder, target, ec);
  if (ec) {
    drop_extract();
    co_return std::unexpected(ec.message());
  }
  drop_extract();
  auto archive_text = zv::core::json::path_value(fs::absolute(archive, ec));
  auto target_text = zv::core::json::path_value(target);
  if (!archive_text || !target_text) co_return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  nlohmann::json manifest = {{"archive", *archive_text},
                             {"archive_sha256", *digest},
                             {"installed_at_unix_ms", unix_ms()},
                             {"model_dir", *target_text},
                             {"model_id", model_id},
                             {"source", "voice model install"},
                             {"url", *url}};
  // The program's own file, replaced whole: a link in its place (the archive may bring one) is
  // replaced, never written through. It is no secret: others who share the model's folder read
  // it to tell whether the install is whole.
  const fs::path manifest_path = target / std::string(manifest_name);
  if (!zv::platform::files::write_shared_file_atomic(manifest_path, pretty(manifest) + '\n',
                                                     zv::platform::files::Links::replace))
    co_return std::unexpected("cannot write " + display(manifest_path));
  info(io, "Installed Sherpa KWS model: " + display(target));
  co_return Outcome{};
}

}  // namespace

asio::awaitable<Outcome> voice_model_doctor(Words words, VoiceIo& io) {
  std::optional<fs::path> profile_path, model_dir, keywords_file;
  bool json = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    auto p = take_option(words, i, "--profile", "--profile requires a file path", value);
    if (!p) co_return std::unexpected(p.error());
    if (*p) {
      profile_path = fs::path(value);
      continue;
    }
    auto m = take_option(words, i, "--model-dir", "--model-dir requires a path", value);
    if (!m) co_return std::unexpected(m.error());
    if (*m) {
      model_dir = fs::path(value);
      continue;
    }
    auto k = take_option(words, i, "--keywords-file", "--keywords-file requires a path", value);
    if (!k) co_return std::unexpected(k.error());
    if (*k) {
      keywords_file = fs::path(value);
      continue;
    }
    if (words[i] == "--json") {
      json = true;
      continue;
    }
    co_return std::unexpected("unknown voice model doctor option: " + words[i]);
  }
  recognizer::RecognitionConfig config;
  if (profile_path) {
    auto p = profile::VoiceProfile::load(*profile_path);
    if (!p) co_return std::unexpected(p.error().message());
    config = p->recognition;
  }
  if (model_dir) config.model_dir = model_dir;
  if (keywords_file) config.keywords_file = keywords_file;
  auto valid = config.validate();
  std::optional<std::string> error;
  std::optional<recognizer::SherpaKwsFiles> files;
  if (!valid) {
    error = valid.error().message();
  } else {
    auto f = recognizer::sherpa_kws_files(config);
    if (f)
      files = std::move(*f);
    else
      error = f.error().message();
  }
  const fs::path resolved_dir = config.resolved_model_dir();
  auto path_json = [](const fs::path& p) { return zv::core::json::path_value(p); };
  auto dir_json = path_json(resolved_dir);
  auto kw_json = path_json(config.resolved_keywords_file());
  if (!dir_json || !kw_json) co_return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  nlohmann::json files_json = nullptr;
  if (files) {
    files_json = nlohmann::json::object();
    for (auto [key, p] : {std::pair<const char*, const fs::path*>{"decoder", &files->decoder},
                          {"encoder", &files->encoder},
                          {"joiner", &files->joiner},
                          {"keywords_file", &files->keywords},
                          {"tokens", &files->tokens}}) {
      auto v = path_json(*p);
      if (!v) co_return std::unexpected(std::string("path contains invalid UTF-8 characters"));
      files_json[key] = *v;
    }
  }
  nlohmann::json report = {{"config_valid", valid.has_value()},
                           {"error", error ? nlohmann::json(*error) : nlohmann::json(nullptr)},
                           {"feature_enabled", false},
                           {"files", files_json},
                           {"files_ok", files.has_value()},
                           {"keywords_file", *kw_json},
                           {"model_dir", *dir_json},
                           {"model_id", config.model_id},
                           {"ok", false}};
  if (json) {
    print_json(io, pretty(report));
    co_return Outcome{};
  }
  warn(io, "Sherpa KWS feature: disabled (rebuild zentravoke with the `sherpa-kws` feature for the native runtime)");
  if (files) {
    info(io, "Sherpa KWS files OK: " + display(resolved_dir));
    co_return Outcome{};
  }
  co_return std::unexpected("Sherpa KWS doctor failed: " + error.value_or(""));
}

asio::awaitable<Outcome> voice_model(Words words, VoiceIo& io) {
  if (words.empty() || words[0] == "?" || words[0] == "help") {
    print(io,
          "voice model install [--model-id <id>] [--url <url>] [--dir <dir>] [--force]\n"
          "voice model list\n"
          "voice model doctor [--profile <file>] [--model-dir <dir>] [--keywords-file <file>] [--json]\n");
    co_return Outcome{};
  }
  const std::string sub = words[0];
  Words rest(words.begin() + 1, words.end());
  if (sub == "list") co_return co_await model_list(io);
  if (sub == "install") co_return co_await model_install(std::move(rest), io);
  if (sub == "doctor") co_return co_await voice_model_doctor(std::move(rest), io);
  co_return std::unexpected("unknown voice model command: " + sub);
}

asio::awaitable<Outcome> voice_keywords_prepare(Words words, VoiceIo& io) {
  std::optional<fs::path> profile_path, out_path;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    auto p = take_option(words, i, "--profile", "--profile requires a file path", value);
    if (!p) co_return std::unexpected(p.error());
    if (*p) {
      profile_path = fs::path(value);
      continue;
    }
    auto o = take_option(words, i, "--out", "--out requires a file path", value);
    if (!o) co_return std::unexpected(o.error());
    if (*o) {
      out_path = fs::path(value);
      continue;
    }
    co_return std::unexpected("unknown voice keywords prepare option: " + words[i]);
  }
  if (!profile_path)
    co_return std::unexpected(std::string("usage: voice keywords prepare --profile <file> [--out <keywords>]"));
  auto profile = profile::VoiceProfile::load(*profile_path);
  if (!profile) co_return std::unexpected(profile.error().message());
  const fs::path output = out_path ? *out_path : profile->recognition.resolved_keywords_file();
  std::error_code ec;
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
  if (ec) co_return std::unexpected(ec.message());
  const fs::path model = profile->recognition.resolved_model_dir();
  const fs::path tokens = model / "tokens.txt";
  const fs::path lexicon = model / "en.phone";
  if (!fs::is_regular_file(tokens, ec))
    co_return std::unexpected("Sherpa tokens file not found: " + display(tokens) +
                              ". Run `voice model install` or set recognition.model_dir.");
  if (!fs::is_regular_file(lexicon, ec))
    co_return std::unexpected("Sherpa English lexicon not found: " + display(lexicon) +
                              ". The default zh-en KWS model needs it for text2token.");
  const fs::path raw =
      fs::temp_directory_path() / ("zentravoke-voice-keywords-" + std::to_string(zv::platform::process::current_pid()) +
                                   "-" + std::to_string(unix_ms()) + ".raw");
  {
    std::ofstream f(raw, std::ios::binary | std::ios::noreplace);
    f << recognizer::build_keywords_text(*profile);
    f.close();
    if (!f) co_return std::unexpected("cannot write " + display(raw));
  }
  std::string program = "sherpa-onnx-cli";
  const char* configured = std::getenv("SHERPA_ONNX_CLI");
  if (configured && *configured && zv::core::is_valid_utf8(configured)) {
    program = configured;
  } else if (auto home = zv::platform::folders::home_dir()) {
    std::vector<fs::path> candidates;
    fs::directory_iterator it(*home / "Library" / "Python", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
      candidates.push_back(it->path() / "bin" / "sherpa-onnx-cli");
    std::sort(candidates.rbegin(), candidates.rend());
    for (const auto& c : candidates)
      if (fs::is_regular_file(c, ec)) {
        program = c.string();
        break;
      }
  }
  auto job = [program, tokens, lexicon, raw, output] {
    return cp::run({.argv = {program, "text2token", "--tokens", tokens.string(), "--tokens-type", "phone+ppinyin",
                             "--lexicon", lexicon.string(), raw.string(), output.string()}});
  };
  auto ran = co_await zv::core::run_blocking(std::move(job));
  fs::remove(raw, ec);
  if (!ran || !*ran)
    co_return std::unexpected("failed to run `" + program +
                              " text2token`: " + (ran ? ran->error() : std::string("stopped")) +
                              ". Install Sherpa CLI or generate the tokenized keywords file manually.");
  if (!(*ran)->success)
    co_return std::unexpected("`" + program + " text2token` failed with status " + (*ran)->status + ": " +
                              std::string(zv::core::trim(zv::core::from_utf8_lossy((*ran)->err))));
  std::size_t phrases = 0;
  for (const auto& c : profile->fast_lane.commands) phrases += c.phrases.size();
  info(io, "Prepared tokenized Sherpa keywords: " + display(output) + " (" + std::to_string(phrases) + " phrase(s))");
  co_return Outcome{};
}

}  // namespace zv::voice::session::detail
