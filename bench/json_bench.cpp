// Our strict reader and writer against nlohmann::json's parse and dump on the
// same ~1 MB mixed document, in one run. The counter "ratio_vs_nlohmann" of the
// ours_* benchmarks is our time divided by nlohmann's on the same input (the
// goal for parsing is at most 1.5).
// The store rows load a bonds.json and a config.json of 1 MB each the way the commands do (read,
// checks, parse, fields) and give the counter "ratio_vs_reader": that time over the strict
// reader's on the same text (the goal is at most 2).

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/cli/app/config/config.hpp>
#include <zv/core/json.hpp>

namespace {

const std::string& document() {
  static const std::string doc = [] {
    std::mt19937_64 rng{42};
    nlohmann::json root = nlohmann::json::array();
    std::string text;
    while (text.size() < 1'000'000) {
      nlohmann::json rec = nlohmann::json::object();
      rec["id"] = rng();
      rec["delta"] = static_cast<std::int64_t>(rng() % 2'000'001) - 1'000'000;
      rec["ratio"] = static_cast<double>(rng() % 1'000'000) / 997.0;
      rec["tiny"] = static_cast<double>(rng() % 1000) * 1e-9;
      rec["name"] = "device \"" + std::to_string(rng() % 10000) + "\"\tline\nnext \xc3\xa9\xe2\x82\xac";
      rec["path"] = "C:\\Users\\zv\\" + std::to_string(rng() % 100) + "/data.json";
      rec["flags"] = nlohmann::json::array({true, false, nullptr, rng() % 256, rng() % 65536});
      rec["nested"] = {{"x", 1.5}, {"y", -2.25}, {"z", {1, 2, 3, 4}}, {"label", "plain ascii text here"}};
      root.push_back(std::move(rec));
      if (root.size() % 64 == 0) text = root.dump();
    }
    return root.dump(2);
  }();
  return doc;
}

// Best of several interleaved rounds, so that load from other processes
// affects both sides alike.
template <class Ours, class Theirs>
double ratio(Ours&& ours, Theirs&& theirs) {
  double best_ours = 1e9, best_theirs = 1e9;
  for (int i = 0; i < 7; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    auto t1 = std::chrono::steady_clock::now();
    theirs();
    auto t2 = std::chrono::steady_clock::now();
    best_ours = std::min(best_ours, std::chrono::duration<double>(t1 - t0).count());
    best_theirs = std::min(best_theirs, std::chrono::duration<double>(t2 - t1).count());
  }
  return best_ours / best_theirs;
}

void BM_nlohmann_parse(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ours_parse(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    auto r = zv::core::json::parse(doc);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["ratio_vs_nlohmann"] = ratio([&] { benchmark::DoNotOptimize(zv::core::json::parse(doc)); },
                                              [&] { benchmark::DoNotOptimize(nlohmann::json::parse(doc)); });
}

void BM_nlohmann_dump(benchmark::State& state) {
  const auto tree = nlohmann::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(tree.dump());
}

void BM_ours_write(benchmark::State& state) {
  const auto tree = nlohmann::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(zv::core::json::write(tree));
  state.counters["ratio_vs_nlohmann"] = ratio([&] { benchmark::DoNotOptimize(zv::core::json::write(tree)); },
                                              [&] { benchmark::DoNotOptimize(tree.dump()); });
}

// The text as a file in a new folder of its own, which the caller removes.
std::filesystem::path write_store_file(const char* name, const std::string& text) {
  char tmpl[] = "/tmp/zv-json-bench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  const auto path = std::filesystem::path(dir ? dir : "/tmp") / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string bonds_text() {
  std::string text = "{\n  \"version\": 1,\n  \"bonds\": [\n";
  for (int i = 0; text.size() < 1'000'000; ++i) {
    if (i > 0) text += ",\n";
    text += "    {\"deviceId\": \"C0:FF:EE:00:" + std::to_string(10 + i % 90) + ":" + std::to_string(10 + i / 90 % 90) +
            "\", \"sessionKey\": \"00112233445566778899aabbccddeeff\", \"deviceType\": 1, "
            "\"imageVersion\": \"1.2.3\", \"keySource\": \"phone\", \"keySeed\": \"+15550100\", "
            "\"bondedAt\": \"2026-01-02T03:04:05Z\"}";
  }
  return text + "\n  ]\n}\n";
}

std::string config_text() {
  std::string text = "{\n  \"auth\": {\"phoneNumber\": \"+15550100\", \"username\": \"zv\"},\n  \"settings\": {\n";
  for (int i = 0; text.size() < 1'000'000; ++i) {
    if (i > 0) text += ",\n";
    text += "    \"setting." + std::to_string(i) + "\": \"value of the setting, plain text \u00e9\u20ac\"";
  }
  return text + "\n  }\n}\n";
}

void BM_store_bonds_load(benchmark::State& state) {
  const auto text = bonds_text();
  const auto path = write_store_file("bonds.json", text);
  const auto load = [&] {
    auto r = zv::ble::storage::bonds::parse_bond_file(path);
    if (!r || r->second.kind != zv::ble::storage::bonds::BondLoadStatus::Kind::Loaded) state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(r);
  };
  for (auto _ : state) load();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ratio_vs_reader"] = ratio(load, [&] { benchmark::DoNotOptimize(zv::core::json::parse(text)); });
  std::filesystem::remove_all(path.parent_path());
}

void BM_store_config_load(benchmark::State& state) {
  const auto text = config_text();
  const auto path = write_store_file("config.json", text);
  ::setenv("ZENTRAVOKE_CONFIG", path.c_str(), 1);
  const auto load = [&] {
    auto c = zv::cli::app::config::Config::load(false);
    if (c.settings.empty()) state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(c);
  };
  for (auto _ : state) load();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ratio_vs_reader"] = ratio(load, [&] { benchmark::DoNotOptimize(zv::core::json::parse(text)); });
  ::unsetenv("ZENTRAVOKE_CONFIG");
  std::filesystem::remove_all(path.parent_path());
}

BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_bonds_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_config_load)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
