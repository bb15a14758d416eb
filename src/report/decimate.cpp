// Thinning a node's rows for drawing: a plot a few thousand pixels wide
// cannot show more points, but the peaks and dips of every series must stay.
#include <algorithm>
#include <cmath>

#include "report/report.h"

namespace olbek::report {

std::vector<uint32_t> Decimate(std::span<const Row> rows, std::span<double Row::*const> fields,
                               size_t max_points) {
  std::vector<uint32_t> keep;
  size_t n = rows.size();
  if (n <= max_points || fields.empty()) {
    keep.resize(n);
    for (size_t i = 0; i < n; ++i) keep[i] = static_cast<uint32_t>(i);
    return keep;
  }
  // Each bucket keeps at most two rows per field; first and last row are kept too.
  size_t buckets = std::max<size_t>(1, (max_points - 2) / (2 * fields.size()));
  keep.reserve(max_points);
  keep.push_back(0);
  std::vector<uint32_t> picked;
  for (size_t b = 0; b < buckets; ++b) {
    size_t lo = b * n / buckets, hi = (b + 1) * n / buckets;
    if (lo == hi) continue;
    picked.clear();
    for (double Row::*field : fields) {
      size_t imin = lo, imax = lo;
      for (size_t i = lo + 1; i < hi; ++i) {
        double v = rows[i].*field;
        // NaN compares false both ways and is never picked over a number.
        if (v < rows[imin].*field || std::isnan(rows[imin].*field)) imin = i;
        if (v > rows[imax].*field || std::isnan(rows[imax].*field)) imax = i;
      }
      picked.push_back(static_cast<uint32_t>(imin));
      picked.push_back(static_cast<uint32_t>(imax));
    }
    std::sort(picked.begin(), picked.end());
    for (uint32_t i : picked) {
      if (i != keep.back()) keep.push_back(i);
    }
  }
  if (keep.back() != n - 1) keep.push_back(static_cast<uint32_t>(n - 1));
  return keep;
}

}  // namespace olbek::report
