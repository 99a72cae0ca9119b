#pragma once
// Figures the benchmarks take of their samples.

#include <algorithm>
#include <vector>

namespace zv::bench {

// The middle sample (the mean of the two middle ones for an even count); 0 without samples.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace zv::bench
