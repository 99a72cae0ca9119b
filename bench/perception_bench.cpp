// Rule interpreter throughput over a recorded-like pose stream.
//
// A synthetic dump of 100,000 frames (30 fps, smooth motion, joints that drop
// out now and then) is replayed through packs of 10, 50 and 200 rules that mix
// every modifier, preconditions, timing operators and continuous emissions.
// Each run checks the total number of emissions against the figure the
// interpreter produced when this benchmark was written, so an optimisation
// that changes behaviour fails here instead of looking fast.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <zv/perception/dsl/interpreter.hpp>
#include <zv/perception/dsl/ir.hpp>
#include <zv/perception/pose.hpp>

namespace {

namespace dsl = zv::perception::dsl;
namespace pose = zv::perception::pose;
using dsl::IrNode;
using dsl::IrNodeArg;

constexpr std::size_t frame_count = 100'000;

IrNodeArg a(double d) { return IrNodeArg{d}; }
IrNodeArg a(const char* s) { return IrNodeArg{std::string(s)}; }
IrNodeArg a(IrNode n) { return IrNodeArg{std::move(n)}; }
IrNode n(const char* op, std::vector<IrNodeArg> args = {}) { return IrNode{op, std::move(args)}; }
IrNode joint(const char* j) { return n("joint", {a(j)}); }
IrNode axis(const char* j, const char* l) { return n("axis", {a(j), a(l)}); }

// Smooth motion: every coordinate is a slow sine with its own phase; each joint
// drops out (score 0) for a stretch of its own cycle, and the face joints now
// and then carry NaN coordinates as an estimator reports lost points.
const std::vector<pose::Pose26>& synthetic_dump() {
  static const std::vector<pose::Pose26> frames = [] {
    std::vector<pose::Pose26> out(frame_count);
    for (std::size_t f = 0; f < frame_count; ++f) {
      const double t = static_cast<double>(f) / 30.0;
      auto& p = out[f];
      p.frame_id = f;
      p.timestamp_ns = f * 33'333'333ULL;
      for (std::size_t j = 0; j < pose::joint_count; ++j) {
        const double ph = static_cast<double>(j) * 0.7;
        auto& jp = p.joints[j];
        jp.x = static_cast<float>(0.5 + 0.3 * std::sin(0.9 * t + ph));
        jp.y = static_cast<float>(0.5 + 0.25 * std::sin(1.3 * t + 2 * ph));
        jp.z = static_cast<float>(0.1 * std::sin(0.4 * t + ph));
        const double vis = std::sin(0.21 * t + 3 * ph);
        jp.score = vis < -0.85 ? 0.0F : static_cast<float>(0.6 + 0.3 * vis);
        if (j >= 22 && std::sin(0.05 * t + ph) > 0.97) jp.x = std::nanf("");
      }
    }
    return out;
  }();
  return frames;
}

const char* const names[] = {"nose",     "neck",       "leftShoulder", "rightShoulder", "leftElbow",
                             "rightElbow", "leftWrist", "rightWrist",   "leftHip",       "rightHip",
                             "leftKnee", "rightKnee",  "leftAnkle",    "rightAnkle",    "leftEye"};

// A `when` of one of several shapes that real packs use.
IrNode condition(std::mt19937& rng) {
  auto pick = [&](std::size_t k) { return static_cast<std::size_t>(rng() % k); };
  const char* j1 = names[pick(std::size(names))];
  const char* j2 = names[pick(std::size(names))];
  const char* j3 = names[pick(std::size(names))];
  const double th = 0.2 + 0.1 * static_cast<double>(pick(5));
  switch (pick(6)) {
    case 0: return n("gt", {a(axis(j1, "y")), a(axis(j2, "y"))});
    case 1:
      return n("and", {a(n("visible", {a(j1)})), a(n("lt", {a(n("distance", {a(joint(j1)), a(joint(j2))})), a(th)}))});
    case 2:
      return n("gt", {a(n("angleBetween", {a(n("vector", {a(joint(j1)), a(joint(j2))})),
                                             a(n("vector", {a(joint(j2)), a(joint(j3))}))})),
                      a(40.0 + 10.0 * static_cast<double>(pick(5)))});
    case 3:
      return n("gt", {a(n("smoothstep", {a(0.2), a(0.8), a(axis(j1, "x"))})), a(th + 0.2)});
    case 4: {
      IrNode apart = n("gt", {a(n("sub", {a(axis(j1, "x")), a(axis(j2, "x"))})), a(th)});
      IrNode facing = n("lt", {a(n("dot", {a(n("normalize", {a(joint(j1))})), a(joint(j3))})), a(0.1)});
      return n("or", {a(std::move(apart)), a(std::move(facing))});
    }
    default: {
      IrNode gap = n("abs", {a(n("sub", {a(axis(j1, "y")), a(axis(j2, "y"))}))});
      return n("when_all", {a(n("visible", {a(j1)})), a(n("visible", {a(j2)})),
                            a(n("gt", {a(std::move(gap)), a(th / 2)}))});
    }
  }
}

dsl::DslIr make_pack(std::size_t rules) {
  std::mt19937 rng(static_cast<unsigned>(rules) * 7919U);
  dsl::DslIr p;
  p.schema_version = 1;
  p.rule_pack_id = "bench-" + std::to_string(rules);
  p.rule_pack_version = "1";
  const dsl::RuleModifier mods[] = {dsl::RuleModifier::click, dsl::RuleModifier::press,
                                    dsl::RuleModifier::repeated, dsl::RuleModifier::duration,
                                    dsl::RuleModifier::continuous};
  for (std::size_t i = 0; i < rules; ++i) {
    dsl::IrRule r;
    r.id = "rule" + std::to_string(i);
    r.group = "g" + std::to_string(i % 4);
    r.inputs = {names[i % std::size(names)]};
    r.modifier = mods[i % 5];
    if (i % 3 == 0) r.preconditions.push_back(n("visible", {a(names[(i + 3) % std::size(names)])}));
    if (i % 7 == 0) r.preconditions.push_back(n("gt", {a(n("cooldown")), a(150.0)}));
    r.when = condition(rng);
    if (i % 4 == 1) r.cooldown_ms = 250 + 50 * (i % 5);
    if (r.modifier == dsl::RuleModifier::duration || i % 6 == 0) r.duration_ms = 200 + 100 * (i % 3);
    if (r.modifier == dsl::RuleModifier::continuous || i % 10 == 4) {
      dsl::EmitKind::Continuous c;
      c.target = "cursor" + std::to_string(i % 3);
      c.fields["dx"] = n("map_range", {a(axis(names[i % std::size(names)], "x")), a(0.0), a(1.0), a(-1.0), a(1.0)});
      c.fields["dy"] = n("deadzoneApply", {a(n("sub", {a(axis("rightWrist", "y")), a(0.5)})), a(0.05)});
      if (i % 2 == 0) c.fields["held_ms"] = n("duration");
      r.emit.value = std::move(c);
    } else {
      r.emit.value = dsl::EmitKind::Discrete{(i % 2 ? "act.a" : "b") + std::to_string(i)};
    }
    p.rules.push_back(std::move(r));
  }
  return p;
}

// Emissions over the whole dump, as the interpreter gave them when the
// benchmark was written.
const std::map<std::size_t, std::uint64_t> expected_emissions = {
    {10, 241467},
    {50, 1290581},
    {200, 4860464},
};

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

void BM_RulePackOverDump(benchmark::State& state) {
  const auto rules = static_cast<std::size_t>(state.range(0));
  const auto& frames = synthetic_dump();
  const dsl::DslIr pack = make_pack(rules);
  std::uint64_t emissions = 0;
  double busy_ns = 0;  // this thread's CPU time in the replay loops
  std::uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dsl::interpreter::RuleInterpreter interp(pack);
    state.ResumeTiming();
    const double start = thread_cpu_ns();
    emissions = 0;
    for (const auto& f : frames) emissions += interp.evaluate(f.joints, f.timestamp_ns).size();
    busy_ns += thread_cpu_ns() - start;
    ++runs;
    benchmark::DoNotOptimize(emissions);
  }
  const auto want = expected_emissions.at(rules);
  if (emissions != want) {
    state.SkipWithError(("emission count changed: got " + std::to_string(emissions) + ", expected " +
                         std::to_string(want))
                            .c_str());
    return;
  }
  const double frames_done = static_cast<double>(runs) * static_cast<double>(frames.size());
  const double evals = frames_done * static_cast<double>(rules);
  state.counters["emissions"] = static_cast<double>(emissions);
  state.counters["frames_per_s"] = frames_done / (busy_ns / 1e9);
  state.counters["rule_evals_per_s"] = evals / (busy_ns / 1e9);
  state.counters["ns_per_rule_frame"] = busy_ns / evals;
}
BENCHMARK(BM_RulePackOverDump)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
