// What every benchmark report prints beside its figures: the median of a run of measurements and the
// machine's load average when it was taken.
#pragma once

#include <cstdlib>

#include <algorithm>
#include <vector>

namespace kvbench {

// The median of the values (the mean of the two middle ones for an even count; 0 for none).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The 1, 5 and 15 minute load averages; -1 each when the system does not say.
struct LoadAverage {
  double one = -1, five = -1, fifteen = -1;
};

inline LoadAverage ReadLoadAverage() {
  double load[3];
  if (getloadavg(load, 3) != 3) return {};
  return {load[0], load[1], load[2]};
}

}  // namespace kvbench
