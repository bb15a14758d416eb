// Parameter tuning: the engine run in-process over a unit's (time,
// indicator) pairs exactly as the program runs it, the RUL error of one
// parameter set over run-to-failure units, and the seeded search for the
// parameter set with the smallest error on all cores.
#pragma once

#include <string>
#include <vector>

#include "engine/workspace.h"
#include "rootwrite/rootwrite.h"

namespace olbek::tune {

/// The NDEF parameters the search varies.
struct Params {
  double FDNM = 5;
  int FDCPTS = 10;
  int FDPTS = 0;
  double FFPFAIL = 70;
  double FDNV = 1;
  double PITTFF = 200;
  int PIFFSMOD = 2;
};

/// One unit's input pairs: times and indicator values as the program reads them.
struct Series {
  std::string id;
  std::vector<double> time;
  std::vector<double> value;
};

/// The parameters as NDEF settings (plain decimals, in keyword order).
std::vector<rootwrite::Setting> ToSettings(const Params& params);

/// A fresh workspace set up from NDEF settings as the program's node build does.
bool MakeWorkspace(const std::vector<rootwrite::Setting>& settings, AW* aw, std::string* err);
/// Runs the engine over every pair of a series from the workspace `start`.
void RunSeries(const AW& start, const Series& series, std::vector<IOB>* rows);
/// The output data set the program writes in build mode for these rows.
std::string FormatRows(const std::vector<IOB>& rows);

/// RUL errors of one parameter set (predictions and truth capped at `cap`).
struct Score {
  double rmse = 0;    // root mean square of (predicted - true)
  double mae = 0;     // mean |predicted - true|
  double mean = 0;    // mean (predicted - true): > 0 late, < 0 early
  double phm = 0;     // PHM08 score summed over the scored rows, per unit
  double within = 0;  // share of rows within +-20 cycles
  long rows = 0;      // rows scored
  double loss = 0;    // what the search minimises (see Objective)
};

/// What is scored: every row from the `min_kept`-th of a unit on whose true
/// RUL (the time left to the unit's last row) is at most `horizon`, the truth
/// capped at `cap`. The search minimises the root of the mean weighted
/// squared error, a late error (predicted > true) weighing `late_weight`
/// times an early one; with `per_unit` every unit weighs the same, else
/// every row.
struct Objective {
  double cap = 125;
  double horizon = 0;  // 0: the cap
  int min_kept = 1;
  double late_weight = 1;
  bool per_unit = false;
};

/// Scores one parameter set over run-to-failure series.
Score Evaluate(const Params& params, const std::vector<Series>& units, const Objective& objective);

/// How the search runs.
struct SearchOptions {
  unsigned seed = 1;
  int jobs = 0;             // threads; 0: all cores
  int rounds = 30;          // local refinement rounds at most
  int neighbours = 24;      // seeded random neighbours per refinement round
  bool progress = false;    // draw a progress bar on standard error
  bool quick = false;       // a smaller coarse grid
  std::vector<int> models;  // PIFFSMOD values searched; empty: 1 to 6
};

/// One evaluated parameter set.
struct Trial {
  Params params;
  Score score;
};

/// Coarse grid, then local refinement of the best; fills `best` and the
/// number of sets evaluated. The result depends on the seed only, never on
/// the number of threads.
bool Search(const std::vector<Series>& units, const Objective& objective,
            const SearchOptions& options, Trial* best, long* evaluated, std::string* err);

}  // namespace olbek::tune
