// Scoring a parameter set over run-to-failure units and the search: a coarse
// grid over the seven parameters, then a seeded local refinement of the best
// points, each batch of candidates spread over std::threads. Candidates are
// evaluated independently and compared by (error, order of evaluation), so
// the result never depends on the number of threads.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "report/report.h"
#include "tune/tune.h"

namespace olbek::tune {

namespace {

// Shortest plain decimal (digits and one '.', at most four decimals) of a
// non-negative value, as the NDEF reader accepts it.
std::string Plain(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", std::max(0.0, v));
  std::string s(text);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Parameters within the ranges the engine accepts unrepaired (PITTFF from
// `min_pittff` up), and rounded to what the NDEF text carries so the scored
// set is the one written.
Params Clamp(Params p, double min_pittff) {
  p.FDNM = std::stod(Plain(std::clamp(p.FDNM, 0.0, 25.0)));
  p.FDCPTS = std::clamp(p.FDCPTS, 2, 25);
  p.FDPTS = std::clamp(p.FDPTS, 1, 5);
  p.FFPFAIL = std::stod(Plain(std::clamp(p.FFPFAIL, 1.0, 10000.0)));
  p.FDNV = std::stod(Plain(std::clamp(p.FDNV, 0.1, 10.0)));
  p.PITTFF = std::stod(Plain(std::clamp(p.PITTFF, std::max(10.0, min_pittff), 2000.0)));
  p.PIFFSMOD = std::clamp(p.PIFFSMOD, 1, 6);
  return p;
}

bool Better(const Score& a, const Score& b) { return a.loss < b.loss; }

// Evaluates a batch on `jobs` threads; out[i] belongs to batch[i].
void EvaluateBatch(const std::vector<Params>& batch, const std::vector<Series>& units,
                   const Objective& objective, int jobs, std::vector<Trial>* out,
                   const std::function<void()>& tick) {
  out->assign(batch.size(), Trial{});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < batch.size();) {
      (*out)[i] = Trial{batch[i], Evaluate(batch[i], units, objective)};
      tick();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
}

// A progress bar on standard error, drawn only when that is a terminal. The
// total starts as an upper bound and shrinks as the search learns it does
// less, so the bar ends full.
class Progress {
 public:
  Progress(bool on, long total) : on_(on && isatty(2)), total_(total) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() {
    if (on_) std::fputs("\n", stderr);
  }
  void Tick() {
    long done = ++done_;
    if (done % 16 == 0 || done == total_) Draw(done);
  }
  // Takes `n` evaluations that will not happen off the total (called
  // between batches, never while one runs).
  void Shrink(long n) {
    total_ -= n;
    Draw(done_);
  }

 private:
  void Draw(long done) const {
    if (!on_) return;
    constexpr int kWidth = 40;
    int filled = static_cast<int>(kWidth * done / std::max(1L, total_));
    std::fprintf(stderr, "\r[%-*.*s] %ld/%ld", kWidth, filled,
                 "########################################", done, total_);
    std::fflush(stderr);
  }

  bool on_;
  long total_;
  std::atomic<long> done_{0};
};

// Whether the search may use signature model m.
bool Allowed(const std::vector<int>& models, int m) {
  return models.empty() || std::find(models.begin(), models.end(), m) != models.end();
}

std::vector<Params> CoarseGrid(bool quick, const std::vector<int>& allowed) {
  std::vector<Params> grid;
  std::vector<int> models = {1, 2, 3, 4, 5, 6};
  std::vector<double> fail = {40, 60, 80, 100, 130, 170};
  std::vector<double> shape = {0.5, 1, 2};
  std::vector<double> ttf = {100, 150, 200, 300};
  std::vector<double> margin = {1, 5, 10};
  std::vector<int> base = {10, 20};
  std::vector<int> window = {1, 5};
  if (quick) {
    models = {1, 2, 3};
    fail = {50, 100, 150};
    shape = {1};
    ttf = {150, 250};
    margin = {2, 8};
    base = {10};
    window = {3};
  }
  if (!allowed.empty()) models = allowed;
  for (int m : models)
    for (double f : fail)
      for (double s : shape)
        for (double t : ttf)
          for (double nm : margin)
            for (int b : base)
              for (int w : window) grid.push_back(Params{nm, b, w, f, s, t, m});
  return grid;
}

// Neighbours of p: one parameter moved by its step either way, then seeded
// random moves of several parameters at once.
std::vector<Params> Neighbours(const Params& p, double step, int random,
                               const std::vector<int>& models, double min_pittff,
                               std::mt19937& rng) {
  std::vector<Params> out;
  for (int sign : {-1, 1}) {
    double f = 1 + sign * step;
    Params q = p;
    q.FFPFAIL *= f;
    out.push_back(q);
    q = p;
    q.PITTFF *= f;
    out.push_back(q);
    q = p;
    q.FDNV *= f;
    out.push_back(q);
    q = p;
    q.FDNM = std::max(0.0, p.FDNM * f + sign * 0.25 * step);
    out.push_back(q);
    q = p;
    q.FDCPTS += sign * std::max(1, static_cast<int>(std::lround(step * 10)));
    out.push_back(q);
    q = p;
    q.FDPTS += sign;
    out.push_back(q);
    q = p;
    q.PIFFSMOD += sign;
    out.push_back(q);
  }
  std::normal_distribution<double> normal(0.0, step);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int i = 0; i < random; ++i) {
    Params q = p;
    q.FFPFAIL *= std::exp(normal(rng));
    q.PITTFF *= std::exp(normal(rng));
    q.FDNV *= std::exp(normal(rng));
    q.FDNM = std::max(0.0, q.FDNM * std::exp(normal(rng)) + normal(rng));
    if (coin(rng) == 0) q.FDCPTS += coin(rng) - 1;
    if (coin(rng) == 0) q.FDPTS += coin(rng) % 3 - 1;
    out.push_back(q);
  }
  for (Params& q : out) {
    q = Clamp(q, min_pittff);
    if (!Allowed(models, q.PIFFSMOD)) q.PIFFSMOD = p.PIFFSMOD;
  }
  return out;
}

}  // namespace

std::vector<rootwrite::Setting> ToSettings(const Params& p) {
  return {{"FDNM", Plain(p.FDNM)},
          {"FDCPTS", std::to_string(p.FDCPTS)},
          {"FDPTS", std::to_string(p.FDPTS)},
          {"FFPFAIL", Plain(p.FFPFAIL)},
          {"FDNV", Plain(p.FDNV)},
          {"PITTFF", Plain(p.PITTFF)},
          {"PIFFSMOD", std::to_string(p.PIFFSMOD)}};
}

Score Evaluate(const Params& params, const std::vector<Series>& units, const Objective& objective) {
  Score s;
  AW start;
  std::string err;
  if (!MakeWorkspace(ToSettings(params), &start, &err)) {
    s.rmse = s.mae = s.loss = HUGE_VAL;
    return s;
  }
  const double horizon = objective.horizon > 0 ? objective.horizon : HUGE_VAL;
  std::vector<IOB> rows;
  double ss = 0, sa = 0, sm = 0, phm = 0, within = 0, loss = 0, weights = 0;
  for (const Series& unit : units) {
    RunSeries(start, unit, &rows);
    const double end = unit.time.back();
    double unit_loss = 0, unit_rows = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      double truth = end - unit.time[i];
      if (truth > horizon || static_cast<int>(i) + 1 < objective.min_kept) continue;
      truth = std::min(truth, objective.cap);
      double predicted = std::clamp(rows[i].RUL, 0.0, objective.cap);
      if (std::isnan(predicted)) predicted = objective.cap;
      double d = predicted - truth;
      ss += d * d;
      sa += std::abs(d);
      sm += d;
      phm += report::Phm08(d);
      within += std::abs(d) <= 20 ? 1 : 0;
      if (objective.quantile > 0) {
        unit_loss += d > 0 ? (1 - objective.quantile) * d : -objective.quantile * d;
      } else {
        unit_loss += (d > 0 ? objective.late_weight : 1.0) * d * d;
      }
      unit_rows += 1;
      ++s.rows;
    }
    if (unit_rows == 0) continue;
    loss += objective.per_unit ? unit_loss / unit_rows : unit_loss;
    weights += objective.per_unit ? 1 : unit_rows;
  }
  if (s.rows == 0) {
    s.loss = HUGE_VAL;
    return s;
  }
  const double n = static_cast<double>(s.rows);
  s.rmse = std::sqrt(ss / n);
  s.mae = sa / n;
  s.mean = sm / n;
  s.phm = phm / n * static_cast<double>(units.size());
  s.within = within / n;
  s.loss = objective.quantile > 0 ? loss / weights : std::sqrt(loss / weights);
  return s;
}

bool Search(const std::vector<Series>& units, const Objective& objective,
            const SearchOptions& options, SearchResult* result, std::string* err) {
  if (units.empty()) {
    *err = "no units to tune on";
    return false;
  }
  int jobs = options.jobs > 0 ? options.jobs
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int m : options.models) {
    if (m < 1 || m > 6) {
      *err = "PIFFSMOD " + std::to_string(m) + " is not a signature model (1 to 6)";
      return false;
    }
  }
  std::vector<Params> grid = CoarseGrid(options.quick, options.models);
  for (Params& p : grid) p = Clamp(p, options.min_pittff);
  const int kStarts = 4;  // best grid points refined
  const long batch_size = 14 + options.neighbours;
  Progress progress(options.progress,
                    static_cast<long>(grid.size()) + kStarts * options.rounds * batch_size);
  auto tick = [&progress] { progress.Tick(); };
  // Every evaluated set in the order of evaluation, for the kept sets.
  std::vector<Trial> all;
  EvaluateBatch(grid, units, objective, jobs, &all, tick);
  std::vector<Trial> trials = all;
  std::stable_sort(trials.begin(), trials.end(),
                   [](const Trial& a, const Trial& b) { return Better(a.score, b.score); });
  std::mt19937 rng(options.seed);
  for (int start = 0; start < kStarts; ++start) {
    if (start >= static_cast<int>(trials.size())) {
      progress.Shrink(options.rounds * batch_size);
      continue;
    }
    Trial current = trials[static_cast<size_t>(start)];
    double step = 0.2;
    int round = 0;
    for (; round < options.rounds && step > 0.01; ++round) {
      std::vector<Params> batch = Neighbours(current.params, step, options.neighbours,
                                             options.models, options.min_pittff, rng);
      std::vector<Trial> results;
      EvaluateBatch(batch, units, objective, jobs, &results, tick);
      const Trial* round_best = &current;
      for (const Trial& t : results) {
        if (Better(t.score, round_best->score)) round_best = &t;
      }
      if (round_best == &current) {
        step /= 2;
      } else {
        current = *round_best;
      }
      all.insert(all.end(), results.begin(), results.end());
    }
    progress.Shrink((options.rounds - round) * batch_size);
  }
  result->evaluated = static_cast<long>(all.size());
  // The best distinct sets, the earliest evaluated first among equals.
  std::stable_sort(all.begin(), all.end(),
                   [](const Trial& a, const Trial& b) { return Better(a.score, b.score); });
  result->kept.clear();
  std::vector<std::string> seen;
  for (const Trial& t : all) {
    if (static_cast<int>(result->kept.size()) >= std::max(1, options.keep)) break;
    std::string key = rootwrite::FormatSettings(ToSettings(t.params));
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    result->kept.push_back(t);
  }
  return true;
}

bool SpreadSearch(const std::vector<Series>& units, const Objective& objective,
                  const SearchOptions& options, int members, Spread spread, SearchResult* result,
                  std::string* err) {
  if (units.empty()) {
    *err = "no units to tune on";
    return false;
  }
  result->kept.clear();
  result->evaluated = 0;
  for (int k = 0; k < members; ++k) {
    // Each member's resample and refinement have their own seed.
    SearchOptions one = options;
    one.seed = options.seed + static_cast<unsigned>(k);
    one.keep = 1;
    Objective member_objective = objective;
    std::vector<Series> sample;
    if (spread == Spread::kBootstrap) {
      std::mt19937 rng(one.seed);
      std::uniform_int_distribution<size_t> pick(0, units.size() - 1);
      for (size_t i = 0; i < units.size(); ++i) sample.push_back(units[pick(rng)]);
    } else {
      member_objective.quantile = (k + 0.5) / members;
    }
    const std::vector<Series>& on = spread == Spread::kBootstrap ? sample : units;
    SearchResult found;
    if (!Search(on, member_objective, one, &found, err)) return false;
    result->evaluated += found.evaluated;
    Trial member = found.kept.front();
    member.score = Evaluate(member.params, units, objective);
    result->kept.push_back(member);
  }
  return true;
}

}  // namespace olbek::tune
