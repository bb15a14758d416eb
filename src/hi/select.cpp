// Sensor scoring: monotonicity and trendability of each sensor over the
// units' lives, as the prognostics literature defines them, and the choice
// of the sensors that trend.
#include <cmath>

#include "hi/hi.h"

namespace olbek::hi {

namespace {

// Half-width of the centred moving average the monotonicity is counted on:
// counted on raw values, sensor noise makes every sensor look non-monotone.
constexpr int kMonotonicityHalfWidth = 5;

std::vector<double> CentredMean(const std::vector<double>& x, int half) {
  const int n = static_cast<int>(x.size());
  std::vector<double> out(x.size());
  for (int i = 0; i < n; ++i) {
    int lo = std::max(0, i - half), hi = std::min(n - 1, i + half);
    double sum = 0;
    for (int j = lo; j <= hi; ++j) sum += x[static_cast<size_t>(j)];
    out[static_cast<size_t>(i)] = sum / (hi - lo + 1);
  }
  return out;
}

double Monotonicity(const std::vector<double>& x) {
  if (x.size() < 2) return 0;
  std::vector<double> s = CentredMean(x, kMonotonicityHalfWidth);
  int rises = 0, falls = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] > s[i - 1]) ++rises;
    if (s[i] < s[i - 1]) ++falls;
  }
  return std::abs(rises - falls) / static_cast<double>(s.size() - 1);
}

// Pearson correlation; 0 when either series does not vary.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  if (a.size() < 2) return 0;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  if (saa <= 0 || sbb <= 0) return 0;
  return sab / std::sqrt(saa * sbb);
}

}  // namespace

std::vector<SensorScore> ScoreSensors(const Table& table) {
  std::vector<SensorScore> scores;
  for (int column : table.layout.sensor_columns) {
    SensorScore s;
    s.column = column;
    s.constant = true;
    for (const Unit& unit : table.units) {
      const std::vector<double>& x = unit.column[static_cast<size_t>(column - 1)];
      for (double v : x) s.constant = s.constant && v == x.front();
      s.monotonicity += Monotonicity(x);
      s.trendability += Correlation(unit.time, x);
    }
    const double units = static_cast<double>(table.units.size());
    s.monotonicity /= units;
    s.trendability /= units;
    s.score = s.constant ? 0 : (s.monotonicity + std::abs(s.trendability)) / 2;
    s.sign = s.trendability < 0 ? -1 : 1;
    scores.push_back(s);
  }
  return scores;
}

std::vector<SensorScore> SelectSensors(const std::vector<SensorScore>& scores, double min_score) {
  std::vector<SensorScore> chosen;
  for (const SensorScore& s : scores) {
    if (!s.constant && s.score >= min_score) chosen.push_back(s);
  }
  return chosen;
}

}  // namespace olbek::hi
