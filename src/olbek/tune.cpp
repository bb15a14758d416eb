// olbek tune: searches the NDEF parameters for the smallest RUL error of the
// engine, run in-process, over the run-to-failure units of a table fed a
// MODEL's indicator, and writes them as an NDEF-style PARAMS file; with
// --ensemble the file also keeps the best K distinct sets (or the best of K
// bootstrap searches) for `olbek band`.
#include "tune/tune.h"

#include <algorithm>
#include <cstdio>

#include "hi/hi.h"
#include "olbek/commands.h"
#include "platform/platform.h"

namespace olbek::tools {

namespace {

struct TuneArgs {
  std::string table, model, params;
  int unit_column = 1;
  int time_column = 2;
  table::Missing missing = table::Missing::kError;
  tune::Objective objective;
  tune::SearchOptions search;
  int ensemble = 0;  // members kept; 0: the best set only
  bool bootstrap = false;
  bool quantiles = false;
  double min_pittff = -1;  // < 0: the cap
};

int Fail(const std::string& err) {
  std::fprintf(stderr, "olbek tune: %s\n", err.c_str());
  return 1;
}

void PrintScore(const char* what, const tune::Score& s) {
  std::printf(
      "%s: loss %.2f  RMSE %.2f  MAE %.2f  mean error %+.2f  within +-20 %.1f %%  PHM08 %.0f "
      "(%ld rows)\n",
      what, s.loss, s.rmse, s.mae, s.mean, 100 * s.within, s.phm, s.rows);
}

int RunTune(const TuneArgs& a) {
  std::string err;
  hi::Model model;
  if (!hi::ReadModel(a.model, &model, &err)) return Fail(err);
  hi::Layout layout{a.unit_column, a.time_column, {}, a.missing};
  for (const hi::ModelSensor& s : model.sensors) layout.sensor_columns.push_back(s.column);
  hi::Table table;
  if (!hi::ReadTable(a.table, layout, &table, &err)) return Fail(err);
  NoteDropped(a.table, table.dropped);
  std::vector<tune::Series> units;
  for (const hi::Unit& unit : table.units) {
    tune::Series s{unit.id, unit.time, hi::Indicator(model, unit)};
    // The engine sees the values as the input data set carries them.
    for (double& v : s.value) v = hi::Written(v);
    units.push_back(std::move(s));
  }
  // The best set is the units' own output; the members give their band.
  tune::SearchResult found;
  tune::SearchOptions search = a.search;
  // A unit without detected degradation is predicted at PITTFF: at least the
  // cap, it is right at the capped truth. The band's members stay free, so
  // that the band of a healthy unit can reach below the cap.
  search.min_pittff = a.min_pittff < 0 ? a.objective.cap : a.min_pittff;
  const bool spread = a.bootstrap || a.quantiles;
  search.keep = spread ? 1 : std::max(1, a.ensemble);
  if (!tune::Search(units, a.objective, search, &found, &err)) return Fail(err);
  std::printf("%ld parameter sets evaluated on %zu units\n", found.evaluated, units.size());
  const tune::Trial best = found.kept.front();
  PrintScore("best (the scored rows)", best.score);
  if (spread) {
    auto how = a.bootstrap ? tune::Spread::kBootstrap : tune::Spread::kQuantiles;
    search.min_pittff = 0;
    if (!tune::SpreadSearch(units, a.objective, search, a.ensemble, how, &found, &err)) {
      return Fail(err);
    }
    std::printf("%d member searches, %ld parameter sets evaluated\n", a.ensemble, found.evaluated);
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "olbek tune: loss %.3f, RMSE %.3f over %ld rows, cap %g, seed %u", best.score.loss,
                best.score.rmse, best.score.rows, a.objective.cap, a.search.seed);
  std::string text = a.ensemble > 0 ? tune::FormatEnsemble(line, best, found.kept)
                                    : std::string("% ") + line + "\n" +
                                          rootwrite::FormatSettings(tune::ToSettings(best.params));
  if (!platform::ReplaceFile(a.params, text, &err)) return Fail(err);
  std::printf("wrote %s\n", a.params.c_str());
  return 0;
}

}  // namespace

void AddTuneCommand(CLI::App& app, Outcome& outcome) {
  auto args = std::make_shared<TuneArgs>();
  CLI::App* cmd = app.add_subcommand("tune", "Search the NDEF parameters for the least RUL error");
  cmd->add_option("TABLE", args->table, "run-to-failure table")->required();
  cmd->add_option("--model", args->model, "MODEL file from olbek hi fit")->required();
  cmd->add_option("-o,--output", args->params, "PARAMS file to write")->required();
  cmd->add_option("--unit-col", args->unit_column, "1-based column of the unit id")
      ->capture_default_str();
  cmd->add_option("--time-col", args->time_column, "1-based column of the time")
      ->capture_default_str();
  AddMissingOption(cmd, &args->missing);
  cmd->add_option("--cap", args->objective.cap, "predictions and truth capped at this (cycles)")
      ->capture_default_str();
  cmd->add_option("--horizon", args->objective.horizon,
                  "score only rows with true RUL up to this (0: every row)")
      ->capture_default_str();
  cmd->add_option("--min-kept", args->objective.min_kept,
                  "score a unit's rows from this one on (cycles kept)")
      ->capture_default_str();
  cmd->add_option("--late-weight", args->objective.late_weight,
                  "weight of a late error's square against an early one's")
      ->capture_default_str();
  cmd->add_option("--min-pittff", args->min_pittff,
                  "least PITTFF of the best set, the RUL of a unit without detected "
                  "degradation (default: the cap; 0: any)")
      ->check(CLI::Range(0.0, 2000.0));
  cmd->add_flag("--per-unit", args->objective.per_unit,
                "every unit weighs the same, not every row");
  cmd->add_option("--seed", args->search.seed, "seed of the refinement")->capture_default_str();
  cmd->add_option("--jobs", args->search.jobs, "threads (0: all cores)")->capture_default_str();
  cmd->add_option("--rounds", args->search.rounds, "refinement rounds at most")
      ->capture_default_str();
  cmd->add_option("--models", args->search.models, "PIFFSMOD values searched (default 1-6)")
      ->delimiter(',');
  cmd->add_flag("--quick", args->search.quick, "a small coarse grid");
  cmd->add_option("--ensemble", args->ensemble,
                  "also keep this many distinct best sets in the file, for olbek band")
      ->check(CLI::Range(1, 1000));
  CLI::Option* bootstrap = cmd->add_flag(
      "--bootstrap", args->bootstrap,
      "with --ensemble: one search per member over a bootstrap resample of the units");
  bootstrap->needs("--ensemble");
  cmd->add_flag("--quantiles", args->quantiles,
                "with --ensemble K: member k searched for the pinball loss of the (k + 0.5) / K "
                "quantile of the true RUL")
      ->needs("--ensemble")
      ->excludes(bootstrap);
  cmd->callback([args, &outcome] {
    args->search.progress = true;
    outcome.status = RunTune(*args);
  });
}

}  // namespace olbek::tools
