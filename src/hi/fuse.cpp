// Fusion: per-unit normalisation of the chosen sensors, the unsupervised
// mean and the least-squares fit to a health target, the causal smoothing
// of the fused value, and the cross-validated choice between the variants.
#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "hi/hi.h"

namespace olbek::hi {

namespace {

// Cycles at the end of each unit whose mean fused value scales the
// unsupervised indicator to read offset + 1 at failure.
constexpr size_t kEndCycles = 5;

size_t BaselineRows(const Unit& unit, int baseline) {
  return std::min(unit.time.size(), static_cast<size_t>(std::max(1, baseline)));
}

double Mean(const std::vector<double>& x, size_t first, size_t count) {
  double sum = 0;
  for (size_t i = first; i < first + count; ++i) sum += x[i];
  return sum / static_cast<double>(count);
}

// z of one sensor over a unit's rows.
std::vector<double> Normalised(const Unit& unit, const ModelSensor& s, int baseline) {
  const std::vector<double>& x = unit.column[static_cast<size_t>(s.column - 1)];
  double base = Mean(x, 0, BaselineRows(unit, baseline));
  std::vector<double> z(x.size());
  for (size_t i = 0; i < x.size(); ++i) z[i] = s.sign * (x[i] - base) / s.scale;
  return z;
}

// Pooled standard deviation of a sensor over the units' baseline cycles.
double PooledScale(const Table& table, const std::vector<size_t>& units, int column, int baseline) {
  double ss = 0, dof = 0;
  for (size_t u : units) {
    const Unit& unit = table.units[u];
    const std::vector<double>& x = unit.column[static_cast<size_t>(column - 1)];
    size_t n = BaselineRows(unit, baseline);
    double m = Mean(x, 0, n);
    for (size_t i = 0; i < n; ++i) ss += (x[i] - m) * (x[i] - m);
    dof += static_cast<double>(n) - 1;
  }
  double sd = dof > 0 ? std::sqrt(ss / dof) : 0;
  return sd > 0 ? sd : 1;
}

// The fused value before smoothing: sum of weight * z.
std::vector<double> Fused(const Model& model, const Unit& unit) {
  std::vector<double> f(unit.time.size(), 0.0);
  for (const ModelSensor& s : model.sensors) {
    std::vector<double> z = Normalised(unit, s, model.baseline);
    for (size_t i = 0; i < f.size(); ++i) f[i] += s.weight * z[i];
  }
  return f;
}

// Value at row i of the straight line fitted to the last `window` rows up
// to i; fewer rows at the start of a unit, a plain mean below three and over
// the first `flat` rows (the end of a line through n rows has about four
// times the variance of their mean, and a young unit is healthy).
std::vector<double> TrailingFit(const std::vector<double>& t, const std::vector<double>& y,
                                int window, int flat) {
  std::vector<double> out(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    size_t m = std::min(i + 1, static_cast<size_t>(std::max(1, window)));
    size_t first = i + 1 - m;
    double mt = Mean(t, first, m), my = Mean(y, first, m);
    if (m < 3 || i < static_cast<size_t>(std::max(0, flat))) {
      out[i] = my;
      continue;
    }
    double stt = 0, sty = 0;
    for (size_t j = first; j <= i; ++j) {
      stt += (t[j] - mt) * (t[j] - mt);
      sty += (t[j] - mt) * (y[j] - my);
    }
    out[i] = my + (stt > 0 ? sty / stt : 0) * (t[i] - mt);
  }
  return out;
}

// Sum of squared and count of held-out errors of (indicator - offset) to the target.
void AddErrors(const Model& model, const Unit& unit, double* ss, double* n) {
  std::vector<double> hi = Indicator(model, unit);
  std::vector<double> h = HealthTarget(unit, model.cap);
  for (size_t i = 0; i < hi.size(); ++i) {
    double e = hi[i] - model.offset - h[i];
    *ss += e * e;
    *n += 1;
  }
}

}  // namespace

std::vector<double> HealthTarget(const Unit& unit, double cap) {
  std::vector<double> h(unit.time.size());
  const double end = unit.time.empty() ? 0 : unit.time.back();
  for (size_t i = 0; i < h.size(); ++i) {
    double life_left = end - unit.time[i];
    h[i] = std::clamp((cap - life_left) / cap, 0.0, 1.0);
  }
  return h;
}

bool FitFusion(const Table& table, const std::vector<size_t>& units,
               const std::vector<SensorScore>& sensors, const std::string& fusion, int smooth,
               const FitOptions& options, Model* model, std::string* err) {
  if (sensors.empty()) {
    *err = "no sensor trends enough to build an indicator (lower --min-score)";
    return false;
  }
  *model = Model{};
  model->fusion = fusion;
  model->baseline = options.baseline;
  model->smooth = smooth;
  model->monotone = options.monotone;
  model->flat = options.flat;
  model->cap = options.cap;
  for (const SensorScore& s : sensors) {
    model->sensors.push_back(
        ModelSensor{s.column, s.sign, PooledScale(table, units, s.column, options.baseline), 0});
  }
  const size_t p = model->sensors.size();
  if (fusion == "mean") {
    for (ModelSensor& s : model->sensors) s.weight = 1.0 / static_cast<double>(p);
    double end = 0;
    for (size_t u : units) {
      std::vector<double> f = Fused(*model, table.units[u]);
      size_t k = std::min(kEndCycles, f.size());
      end += Mean(f, f.size() - k, k);
    }
    end /= static_cast<double>(units.size());
    if (!(end > 0)) end = 1;
    for (ModelSensor& s : model->sensors) s.weight /= end;
    return true;
  }
  if (fusion != "lsq") {
    *err = "unknown fusion '" + fusion + "' (mean or lsq)";
    return false;
  }
  Eigen::MatrixXd xtx =
      Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(p));
  Eigen::VectorXd xty = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(p));
  for (size_t u : units) {
    const Unit& unit = table.units[u];
    std::vector<std::vector<double>> z;
    for (const ModelSensor& s : model->sensors) z.push_back(Normalised(unit, s, options.baseline));
    std::vector<double> h = HealthTarget(unit, options.cap);
    Eigen::VectorXd row(static_cast<Eigen::Index>(p));
    for (size_t i = 0; i < h.size(); ++i) {
      for (size_t j = 0; j < p; ++j) row(static_cast<Eigen::Index>(j)) = z[j][i];
      xtx.noalias() += row * row.transpose();
      xty += row * h[i];
      // UD_OLBEK takes the rate of degradation from one cycle to the next,
      // so each one-cycle change of the fused value is also fitted toward
      // 0: that moves weight to the sensors whose noise is small.
      if (i == 0 || options.steadiness == 0) continue;
      for (size_t j = 0; j < p; ++j) row(static_cast<Eigen::Index>(j)) -= z[j][i - 1];
      xtx.noalias() += options.steadiness * (row * row.transpose());
    }
  }
  // A ridge relative to the mean diagonal keeps correlated sensors stable.
  double ridge = options.ridge * xtx.trace() / static_cast<double>(p);
  xtx.diagonal().array() += ridge;
  Eigen::LDLT<Eigen::MatrixXd> ldlt(xtx);
  if (ldlt.info() != Eigen::Success) {
    *err = "the least-squares system is singular";
    return false;
  }
  Eigen::VectorXd w = ldlt.solve(xty);
  for (size_t j = 0; j < p; ++j) model->sensors[j].weight = w(static_cast<Eigen::Index>(j));
  return true;
}

bool FitModel(const Table& table, const FitOptions& options, Model* model,
              std::vector<SensorScore>* scores, std::vector<Variant>* variants, std::string* err) {
  *scores = ScoreSensors(table);
  std::vector<SensorScore> chosen = SelectSensors(*scores, options.min_score);
  const size_t n = table.units.size();
  const size_t folds = std::min(n, static_cast<size_t>(std::max(2, options.folds)));
  if (n < 2) {
    *err = "cross-validation needs at least two units";
    return false;
  }
  variants->clear();
  double best = std::numeric_limits<double>::infinity();
  for (const std::string& fusion : options.fusions) {
    for (int smooth : options.smooths) {
      double ss = 0, count = 0;
      for (size_t k = 0; k < folds; ++k) {
        std::vector<size_t> train, held;
        for (size_t u = 0; u < n; ++u) (u % folds == k ? held : train).push_back(u);
        Model m;
        if (!FitFusion(table, train, chosen, fusion, smooth, options, &m, err)) return false;
        for (size_t u : held) AddErrors(m, table.units[u], &ss, &count);
      }
      Variant v{fusion, smooth, std::sqrt(ss / count)};
      variants->push_back(v);
      if (v.cv_rmse < best) {
        best = v.cv_rmse;
        model->fusion = fusion;
        model->smooth = smooth;
      }
    }
  }
  std::vector<size_t> all(n);
  for (size_t u = 0; u < n; ++u) all[u] = u;
  const std::string fusion = model->fusion;
  const int smooth = model->smooth;
  return FitFusion(table, all, chosen, fusion, smooth, options, model, err);
}

std::vector<double> Indicator(const Model& model, const Unit& unit) {
  std::vector<double> f = TrailingFit(unit.time, Fused(model, unit), model.smooth, model.flat);
  if (model.monotone) {
    // Before the baseline and the first window are complete the value is
    // too noisy to hold on to.
    size_t first = static_cast<size_t>(std::max(model.baseline, model.smooth));
    for (size_t i = first; i < f.size(); ++i) f[i] = std::max(f[i], f[i - 1]);
  }
  for (double& v : f) v += model.offset;
  return f;
}

std::string FormatValue(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

double Written(double value) { return std::strtod(FormatValue(value).c_str(), nullptr); }

}  // namespace olbek::hi
