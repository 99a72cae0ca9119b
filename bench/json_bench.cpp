// Our strict reader and writer against nlohmann::json's parse and dump on the
// same ~1 MB mixed document, in one run. The counter "ratio_vs_nlohmann" of the
// ours_* benchmarks is our time divided by nlohmann's on the same input (the
// goal for parsing is at most 1.5).

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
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

BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
