// Accuracy of a node's RUL predictions against its known failure time: the
// errors after degradation began, the PHM08 score, the alpha cone and the
// alpha-lambda test, and the prognostic horizon; their fleet summary; and
// the last-row protocol (each unit's last prediction only).
#include <algorithm>
#include <cmath>
#include <limits>

#include "report/report.h"

namespace olbek::report {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A node is healthy, with no degradation under prognosis, while its SOH is 100.
constexpr double kHealthySoh = 100;

}  // namespace

double Phm08(double d) { return d < 0 ? std::exp(-d / 13.0) - 1 : std::exp(d / 10.0) - 1; }

Metrics ScoreNode(std::span<const Row> rows, double failure_time, const ScoreOptions& opt) {
  auto capped = [&](double v) { return opt.cap > 0 ? std::min(v, opt.cap) : v; };
  Metrics m;
  m.failure_time = failure_time;
  m.rmse = m.mae = m.phm08 = m.within_alpha = m.t_lambda = m.relative_accuracy = m.horizon = kNaN;

  // Rows after the failure time have no true RUL left to score against.
  size_t end = 0;
  while (end < rows.size() && rows[end].dt <= failure_time) ++end;
  if (end > 0) {
    const Row& last = rows[end - 1];
    m.phm08 = Phm08(capped(last.rul) - capped(failure_time - last.dt));
  }
  size_t begin = 0;
  while (begin < end && rows[begin].soh >= kHealthySoh) ++begin;
  if (begin == end) return m;

  // Errors of the scored rows; the cone is relative to the (capped) true RUL.
  double sq = 0, abs_sum = 0;
  size_t inside = 0;
  auto error = [&](const Row& r) { return capped(r.rul) - capped(failure_time - r.dt); };
  auto in_cone = [&](const Row& r) {
    return std::abs(error(r)) <= opt.alpha * capped(failure_time - r.dt);
  };
  for (size_t i = begin; i < end; ++i) {
    double e = error(rows[i]);
    sq += e * e;
    abs_sum += std::abs(e);
    if (in_cone(rows[i])) ++inside;
  }
  m.scored = end - begin;
  m.rmse = std::sqrt(sq / m.scored);
  m.mae = abs_sum / m.scored;
  m.within_alpha = static_cast<double>(inside) / m.scored;

  // The alpha-lambda test looks at the prediction in force at t_lambda.
  double t_first = rows[begin].dt;
  m.t_lambda = t_first + opt.lambda * (failure_time - t_first);
  size_t at = begin;
  while (at + 1 < end && rows[at + 1].dt <= m.t_lambda) ++at;
  const Row& r = rows[at];
  double truth = capped(failure_time - r.dt);
  m.alpha_lambda = in_cone(r);
  if (truth > 0) m.relative_accuracy = 1 - std::abs(truth - capped(r.rul)) / truth;

  // Prognostic horizon: the trailing run of predictions inside the fixed band.
  double band = opt.alpha * failure_time;
  size_t first_in = end;
  while (first_in > begin && std::abs(error(rows[first_in - 1])) <= band) --first_in;
  m.horizon = first_in == end ? 0 : failure_time - rows[first_in].dt;
  return m;
}

FleetMetrics ScoreFleet(std::span<const Metrics> nodes) {
  FleetMetrics f;
  f.rmse = f.mae = f.within_alpha = f.relative_accuracy = f.horizon = kNaN;
  double sq = 0, abs_sum = 0, inside = 0, ra = 0, horizon = 0;
  size_t ra_n = 0, horizon_n = 0;
  for (const Metrics& m : nodes) {
    ++f.nodes;
    if (std::isfinite(m.phm08)) f.phm08 += m.phm08;
    if (m.scored == 0) continue;
    f.scored += m.scored;
    sq += m.rmse * m.rmse * m.scored;
    abs_sum += m.mae * m.scored;
    inside += m.within_alpha * m.scored;
    if (m.alpha_lambda) ++f.passed;
    if (std::isfinite(m.relative_accuracy)) ra += m.relative_accuracy, ++ra_n;
    if (std::isfinite(m.horizon)) horizon += m.horizon, ++horizon_n;
  }
  if (f.scored > 0) {
    f.rmse = std::sqrt(sq / f.scored);
    f.mae = abs_sum / f.scored;
    f.within_alpha = inside / f.scored;
  }
  if (ra_n > 0) f.relative_accuracy = ra / ra_n;
  if (horizon_n > 0) f.horizon = horizon / horizon_n;
  return f;
}

double LastRowError(const Row& last, double failure_time, double cap) {
  auto capped = [&](double v) { return cap > 0 ? std::min(v, cap) : v; };
  return capped(last.rul) - capped(failure_time - last.dt);
}

LastRowMetrics ScoreLastRows(std::span<const double> errors) {
  LastRowMetrics m;
  m.units = errors.size();
  if (errors.empty()) {
    m.rmse = m.mae = m.phm08 = kNaN;
    return m;
  }
  double sq = 0, abs_sum = 0;
  for (double e : errors) {
    sq += e * e;
    abs_sum += std::abs(e);
    m.phm08 += Phm08(e);
  }
  m.rmse = std::sqrt(sq / errors.size());
  m.mae = abs_sum / errors.size();
  return m;
}

}  // namespace olbek::report
