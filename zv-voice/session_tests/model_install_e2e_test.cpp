// End to end: `voice model install` fetching archives that tar made at test time from an HTTP
// server on the loopback address, the manifest it writes and checks, `voice model list` and
// `voice model doctor`.

#include <gtest/gtest.h>

#include <httplib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/http_server.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/voice/models.hpp>
#include <zv/voice/session.hpp>

namespace zv::voice::session {
namespace model_install_e2e_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Serves the files of one folder, and counts the requests.
class ArchiveServer {
 public:
  explicit ArchiveServer(fs::path root) : root_(std::move(root)) {
    server_.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      const fs::path file = root_ / req.matches[1].str();
      if (!fs::is_regular_file(file)) {
        res.status = 404;
        return;
      }
      res.set_content(read(file), "application/x-bzip2");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = zv::testkit::serve_in_background(server_);
  }
  ~ArchiveServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  int requests = 0;

 private:
  fs::path root_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class ModelInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = zv::testkit::test_home().path() / "models-e2e";
    fs::remove_all(root_);
    fs::create_directories(root_ / "served");
    // A model archive as the release ships it: one top-level folder with the networks and the
    // token table, and a loose file beside the folder.
    const fs::path src = root_ / "src";
    const fs::path model = src / "kws-test-model";
    fs::create_directories(model);
    for (const char* f : {"encoder-epoch-1-chunk-16-left-64.onnx", "decoder-epoch-1-chunk-16-left-64.onnx",
                          "joiner-epoch-1-chunk-16-left-64.onnx", "tokens.txt", "en.phone"})
      std::ofstream(model / f) << f;
    std::ofstream(src / "README") << "loose file";
    ASSERT_EQ(std::system(("tar -cjf '" + (root_ / "served/model.tar.bz2").string() + "' -C '" + src.string() +
                           "' README kws-test-model")
                              .c_str()),
              0);
    fs::create_directories(root_ / "files-only");
    std::ofstream(root_ / "files-only" / "tokens.txt") << "x";
    ASSERT_EQ(std::system(("tar -cjf '" + (root_ / "served/flat.tar.bz2").string() + "' -C '" +
                           (root_ / "files-only").string() + "' tokens.txt")
                              .c_str()),
              0);
    io_.out = &out_;
    io_.err = &err_;
  }

  std::expected<void, std::string> run(const std::string& line) {
    out_.str("");
    err_.str("");
    asio::io_context ctx;
    return zv::core::run_to_end(ctx, handle_voice_command(line, state_, zv::ble::DeviceMode::NsPro, io_));
  }

  fs::path root_;
  VoiceModeState state_;
  VoiceIo io_;
  std::ostringstream out_, err_;
};

const std::string info = "\x1b[36mℹ\x1b[39m ";

TEST_F(ModelInstall, InstallsTheNamedModelWithItsManifestAndChecksItAfterwards) {
  ArchiveServer server(root_ / "served");
  const fs::path target = root_ / "kws" / "kws-test-model";
  const std::string install = "voice model install --model-id kws-test-model --url " + server.url("model.tar.bz2") +
                              " --dir " + target.string();
  auto r = run(install);
  ASSERT_TRUE(r) << r.error() << err_.str();
  const fs::path archive = root_ / "kws" / "downloads" / "kws-test-model.tar.bz2";
  EXPECT_EQ(out_.str(), info + "Downloading " + server.url("model.tar.bz2") + " -> " + archive.string() + "\n" + info +
                            "Extracting " + archive.string() + "\n" + info +
                            "Installed Sherpa KWS model: " + target.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(target / "tokens.txt"));
  EXPECT_FALSE(fs::exists(target / "README")) << "only the model's folder is installed";
  EXPECT_TRUE(fs::is_regular_file(archive)) << "the archive stays in downloads";
  for (const auto& e : fs::directory_iterator(root_ / "kws"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".extract-")) << "extraction folder left behind";

  const std::string manifest_text = read(target / "zentravoke-model-manifest.json");
  EXPECT_TRUE(manifest_text.ends_with("}\n"));
  const auto manifest = Json::parse(manifest_text);
  const std::string bytes = read(archive);
  const auto digest = zv::core::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(manifest["archive_sha256"], zv::core::hex::encode(digest));
  EXPECT_EQ(manifest["model_id"], "kws-test-model");
  EXPECT_EQ(manifest["model_dir"], target.string());
  EXPECT_EQ(manifest["source"], "voice model install");
  EXPECT_EQ(manifest["url"], server.url("model.tar.bz2"));
  EXPECT_GT(manifest["installed_at_unix_ms"].get<std::uint64_t>(), 1700000000000u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : manifest.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"archive", "archive_sha256", "installed_at_unix_ms", "model_dir",
                                            "model_id", "source", "url"}));

  // Installed and intact: nothing is fetched again.
  const int fetched = server.requests;
  ASSERT_TRUE(run(install));
  EXPECT_EQ(out_.str(), info + "Model already exists: " + target.string() + " (use --force to reinstall)\n");
  EXPECT_EQ(server.requests, fetched);

  // An install whose manifest was cut short is not reported as installed; --force replaces it.
  std::ofstream(target / "zentravoke-model-manifest.json") << R"({"model_id":"kws-te)";
  auto cut = run(install);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "Model at " + target.string() +
                             " does not match its manifest (zentravoke-model-manifest.json "
                             "is not a JSON object); use --force to reinstall");
  ASSERT_TRUE(run(install + " --force")) << err_.str();
  EXPECT_EQ(Json::parse(read(target / "zentravoke-model-manifest.json"))["model_id"], "kws-test-model");
  EXPECT_EQ(server.requests, fetched + 1);
}

// The manifest is the program's own file: a link that the archive brought in its place is
// replaced, never written through, so an archive cannot have a file elsewhere overwritten.
TEST_F(ModelInstall, TheManifestIsNeverWrittenThroughALinkFromTheArchive) {
  const fs::path src = root_ / "linked-src";
  const fs::path model = src / "kws-test-model";
  fs::create_directories(model);
  for (const char* f : {"encoder-1.onnx", "decoder-1.onnx", "joiner-1.onnx", "tokens.txt"}) std::ofstream(model / f) << f;
  const fs::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, model / "zentravoke-model-manifest.json");
  ASSERT_EQ(std::system(("tar -cjf '" + (root_ / "served/linked.tar.bz2").string() + "' -C '" + src.string() +
                         "' kws-test-model")
                            .c_str()),
            0);
  ArchiveServer server(root_ / "served");
  const fs::path target = root_ / "linked" / "kws-test-model";
  const mode_t old_mask = ::umask(022);
  auto r = run("voice model install --model-id kws-test-model --url " + server.url("linked.tar.bz2") + " --dir " +
               target.string());
  ::umask(old_mask);
  ASSERT_TRUE(r) << r.error() << err_.str();
  EXPECT_EQ(read(victim), "precious");
  const fs::path manifest = target / "zentravoke-model-manifest.json";
  EXPECT_FALSE(fs::is_symlink(manifest));
  EXPECT_EQ(Json::parse(read(manifest))["model_id"], "kws-test-model");
  // Others who share the folder read the manifest to tell a whole install from a cut one.
  const auto perms = fs::symlink_status(manifest).permissions();
  EXPECT_EQ(perms & (fs::perms::group_read | fs::perms::others_read), fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ModelInstall, AnExistingTargetIsKeptUnlessItsOwnManifestShowsItIncomplete) {
  // Nothing listens there: an install that went on to download would fail.
  const std::string url = "http://127.0.0.1:1/model.tar.bz2";
  const std::string digest(64, 'a');
  auto model_files = [](const fs::path& t) {
    fs::create_directories(t);
    for (const char* f : {"encoder-1.onnx", "decoder-1.onnx", "joiner-1.onnx", "tokens.txt"}) std::ofstream(t / f) << f;
  };
  auto manifest = [](const fs::path& t, const std::string& text) {
    std::ofstream(t / "zentravoke-model-manifest.json") << text;
  };
  struct Case {
    const char* why;
    std::function<void(const fs::path&)> prepare;
    std::string incomplete;  // empty: reported as existing, and the install succeeds
  };
  const std::vector<Case> cases = {
      {"a folder this program did not install",
       [](const fs::path& t) {
         fs::create_directories(t);
         std::ofstream(t / "notes.txt") << "mine";
       },
       ""},
      {"an empty folder", [](const fs::path& t) { fs::create_directories(t); }, ""},
      {"a plain file", [](const fs::path& t) { std::ofstream(t) << "not a folder"; }, ""},
      {"a whole install of another model",
       [&](const fs::path& t) {
         model_files(t);
         manifest(t, R"({"archive_sha256":")" + digest + R"(","model_id":"other"})");
       },
       ""},
      {"an install whose manifest was cut short",
       [&](const fs::path& t) {
         model_files(t);
         manifest(t, R"({"archive_sha256":")");
       },
       "zentravoke-model-manifest.json is not a JSON object"},
      {"a manifest without the archive digest",
       [&](const fs::path& t) {
         model_files(t);
         manifest(t, R"({"model_id":"kws-test-model"})");
       },
       "zentravoke-model-manifest.json has no archive digest"},
      {"a manifest vouching for a file that is gone",
       [&](const fs::path& t) {
         model_files(t);
         fs::remove(t / "joiner-1.onnx");
         manifest(t, R"({"archive_sha256":")" + digest + R"(","model_id":"kws-test-model"})");
       },
       "no joiner model file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path target = root_ / "existing" / std::to_string(n++) / "kws-test-model";
    fs::create_directories(target.parent_path());
    c.prepare(target);
    auto r = run("voice model install --model-id kws-test-model --url " + url + " --dir " + target.string());
    if (c.incomplete.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(out_.str(), info + "Model already exists: " + target.string() + " (use --force to reinstall)\n");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Model at " + target.string() + " does not match its manifest (" + c.incomplete +
                               "); use --force to reinstall");
    }
    EXPECT_FALSE(fs::exists(target.parent_path() / "downloads")) << "nothing is downloaded onto an existing target";
  }
}

// A manifest that cannot be read as a small file fails the check of an existing model with its
// reason, as one cut short does; nothing is fetched.
TEST_F(ModelInstall, AnUnreadableManifestFailsTheCheckOfAnExistingModel) {
  ArchiveServer server(root_ / "served");
  const fs::path target = root_ / "kws" / "kws-test-model";
  const std::string install = "voice model install --model-id kws-test-model --url " + server.url("model.tar.bz2") +
                              " --dir " + target.string();
  struct Case {
    std::string why;
    std::function<void(const fs::path&)> plant;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder in the manifest's place", [](const fs::path& m) { fs::create_directories(m); },
       "cannot read zentravoke-model-manifest.json"},
      {"a manifest past the bound", [](const fs::path& m) { std::ofstream(m) << std::string((1 << 20) + 1, ' '); },
       "zentravoke-model-manifest.json is larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(target);
    fs::create_directories(target);
    c.plant(target / "zentravoke-model-manifest.json");
    auto r = run(install);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Model at " + target.string() + " does not match its manifest (" + c.reason +
                             "); use --force to reinstall");
  }
  EXPECT_EQ(server.requests, 0);
}

TEST_F(ModelInstall, RefusalsAndFailures) {
  ArchiveServer server(root_ / "served");
  struct Case {
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"voice model install --model-id=", "--model-id must not be empty"},
      {"voice model install --url '  '", "--url must not be empty"},
      {"voice model install --model-id", "--model-id requires a value"},
      {"voice model install --dir", "--dir requires a path"},
      {"voice model install --quick", "unknown voice model install option: --quick"},
      {"voice model install --model-id other", "unknown model id: other (give --url for its archive)"},
      {"voice model install --model-id ../escape --url " + server.url("model.tar.bz2"), "invalid model id: ../escape"},
      {"voice model install --model-id m --url -K/etc/passwd", "invalid --url: -K/etc/passwd"},
      {"voice model install --model-id m --url " + server.url("missing.tar.bz2") + " --dir " +
           (root_ / "x" / "m").string(),
       "curl failed with status exit code: 22"},
      {"voice model install --model-id m --url " + server.url("flat.tar.bz2") + " --dir " +
           (root_ / "y" / "m").string(),
       "model archive did not contain a top-level directory: " + (root_ / "y" / "downloads" / "m.tar.bz2").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = run(c.line);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(root_ / "y" / "m"));
  for (const auto& e : fs::directory_iterator(root_ / "y"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".extract-"));
}

TEST_F(ModelInstall, ListAndDoctor) {
  ASSERT_TRUE(run("voice model"));
  EXPECT_EQ(out_.str(),
            "voice model install [--model-id <id>] [--url <url>] [--dir <dir>] [--force]\nvoice model list\n"
            "voice model doctor [--profile <file>] [--model-dir <dir>] [--keywords-file <file>] [--json]\n");
  const fs::path models = zv::voice::recognizer::voice_models_root();
  fs::remove_all(models);
  ASSERT_TRUE(run("voice model list extra"));
  EXPECT_EQ(err_.str(), "\x1b[33m!\x1b[39m No voice model cache found: " + models.string() + "\n");
  fs::create_directories(models / "downloads");
  fs::create_directories(models / ".extract-1-2");
  ASSERT_TRUE(run("voice model list"));
  EXPECT_EQ(err_.str(), "\x1b[33m!\x1b[39m No installed Sherpa KWS models under " + models.string() + "\n");

  ASSERT_TRUE(run("voice model doctor --json"));
  auto report = Json::parse(out_.str());
  EXPECT_EQ(report["config_valid"], true);
  EXPECT_EQ(report["files_ok"], false);
  EXPECT_EQ(report["files"], nullptr);
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["feature_enabled"], false);
  const std::string missing = "recognizer: Sherpa KWS model_dir does not exist: " +
                              (models / "sherpa-onnx-kws-zipformer-zh-en-3M-2025-12-20").string();
  EXPECT_EQ(report["error"], missing);
  auto text = run("voice model doctor");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Sherpa KWS doctor failed: " + missing);
  EXPECT_TRUE(err_.str().starts_with("\x1b[33m!\x1b[39m Sherpa KWS feature: disabled")) << err_.str();

  ArchiveServer server(root_ / "served");
  const fs::path installed = models / "kws-test-model";
  ASSERT_TRUE(run("voice model install --model-id kws-test-model --url " + server.url("model.tar.bz2"))) << err_.str();
  fs::create_directories(models / "half");
  std::ofstream(models / "half" / "tokens.txt") << "x";
  ASSERT_TRUE(run("voice model list"));
  EXPECT_EQ(out_.str(),
            "half [incomplete] " + (models / "half").string() + "\nkws-test-model [ok] " + installed.string() + "\n");
  std::ofstream(installed / "keywords.zentravoke.txt") << "x";
  ASSERT_TRUE(run("voice model doctor --model-dir " + installed.string()));
  EXPECT_EQ(out_.str(), info + "Sherpa KWS files OK: " + installed.string() + "\n");
  ASSERT_TRUE(run("voice model doctor --json --model-dir=" + installed.string()));
  report = Json::parse(out_.str());
  EXPECT_EQ(report["files"]["tokens"], (installed / "tokens.txt").string());
  EXPECT_EQ(report["error"], nullptr);
}

TEST_F(ModelInstall, KeywordsPrepareRunsTheTokenizerAndCleansUp) {
  const fs::path model = root_ / "prep-model";
  fs::create_directories(model);
  const fs::path profile = root_ / "p.json";
  std::ofstream(profile) << R"({"schema_version":1,"game":"g","device_mode":"nspro","recognition":{"model_dir":")" +
                                model.string() +
                                R"("},"fast_lane":{"commands":[{"id":"j","phrases":["jump"," big  jump "],)"
                                R"("macro":{"steps":[{"type":"press","buttons":["A"]}]}}]}})";
  EXPECT_EQ(run("voice keywords prepare").error(), "usage: voice keywords prepare --profile <file> [--out <keywords>]");
  EXPECT_EQ(run("voice keywords prepare --profile " + profile.string()).error(),
            "Sherpa tokens file not found: " + (model / "tokens.txt").string() +
                ". Run `voice model install` or set recognition.model_dir.");
  std::ofstream(model / "tokens.txt") << "t";
  EXPECT_EQ(run("voice keywords prepare --profile " + profile.string()).error(),
            "Sherpa English lexicon not found: " + (model / "en.phone").string() +
                ". The default zh-en KWS model needs it for text2token.");
  std::ofstream(model / "en.phone") << "l";
  // A stand-in tokenizer that copies its input and records its arguments.
  const fs::path tool = root_ / "fake-sherpa";
  std::ofstream(tool) << "#!/bin/sh\n[ \"$1\" = text2token ] || exit 9\necho \"$@\" > '" + (root_ / "args").string() +
                             "'\ncp \"$8\" \"$9\"\n";
  fs::permissions(tool, fs::perms::owner_all);
  ::setenv("SHERPA_ONNX_CLI", tool.c_str(), 1);
  const fs::path out = root_ / "kw" / "keywords.txt";
  auto r = run("voice keywords prepare --profile " + profile.string() + " --out " + out.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(out_.str(), info + "Prepared tokenized Sherpa keywords: " + out.string() + " (2 phrase(s))\n");
  EXPECT_EQ(read(out), "big  jump @big__jump :1.5 #0.35\njump @jump :1.5 #0.35\n");
  EXPECT_TRUE(read(root_ / "args")
                  .starts_with("text2token --tokens " + (model / "tokens.txt").string() +
                               " --tokens-type phone+ppinyin --lexicon " + (model / "en.phone").string()));
  std::ofstream(tool) << "#!/bin/sh\necho ' no lexicon entry ' >&2\nexit 4\n";
  auto failed = run("voice keywords prepare --profile " + profile.string() + " --out " + out.string());
  ::unsetenv("SHERPA_ONNX_CLI");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "`" + tool.string() + " text2token` failed with status exit code: 4: no lexicon entry");
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("zentravoke-voice-keywords-" + std::to_string(::getpid())))
        << "the raw keywords file stays behind";
}

}  // namespace model_install_e2e_test
}  // namespace zv::voice::session
