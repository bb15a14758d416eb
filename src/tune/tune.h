// Parameter tuning: the engine run in-process over a unit's (time,
// indicator) pairs exactly as the program runs it, the RUL error of one
// parameter set over run-to-failure units, the seeded search for the
// parameter sets with the smallest error on all cores, the ensemble file
// that keeps the best of them, and the RUL band an ensemble gives.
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

/// What is scored: every row from the `min_kept`-th of a unit on, the
/// prediction and the truth (the time left to the unit's last row) capped
/// at `cap`, so a unit without detected degradation is right at the cap;
/// with `horizon` > 0 only rows whose true RUL is at most `horizon`. The
/// search minimises the root of the mean weighted squared error, a late
/// error (predicted > true) weighing `late_weight` times an early one; with
/// `quantile` q in (0, 1) it minimises instead the mean pinball loss of the
/// q-quantile of the true RUL (an early error weighs q, a late one 1 - q).
/// With `per_unit` every unit weighs the same, else every row.
struct Objective {
  double cap = 125;
  double horizon = 0;  // 0: every row
  int min_kept = 1;
  double late_weight = 1;
  bool per_unit = false;
  double quantile = 0;  // 0: the weighted squared error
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
  int keep = 1;             // distinct parameter sets kept, best first
  bool quick = false;       // a smaller coarse grid
  std::vector<int> models;  // PIFFSMOD values searched; empty: 1 to 6
  double min_pittff = 0;    // PITTFF searched from this up (the RUL of a healthy unit)
};

/// One evaluated parameter set.
struct Trial {
  Params params;
  Score score;
};

/// What a search found.
struct SearchResult {
  std::vector<Trial> kept;  // the `keep` best distinct sets evaluated, best first
  long evaluated = 0;       // parameter sets evaluated
};

/// Coarse grid, then local refinement of the best. The result depends on
/// the seed only, never on the number of threads.
bool Search(const std::vector<Series>& units, const Objective& objective,
            const SearchOptions& options, SearchResult* result, std::string* err);
/// How the members of a spread ensemble differ.
enum class Spread {
  kBootstrap,  // member k: a seeded bootstrap resample of the units (drawn with replacement)
  kQuantiles,  // member k of K: the pinball loss of the (k + 0.5) / K quantile
};
/// `members` searches, each varied by `spread`; kept holds each search's
/// best in member order, scored by `objective` over all units.
bool SpreadSearch(const std::vector<Series>& units, const Objective& objective,
                  const SearchOptions& options, int members, Spread spread, SearchResult* result,
                  std::string* err);

/// One member of an ensemble: the NDEF settings it gives a node.
using Member = std::vector<rootwrite::Setting>;
/// An ensemble file: a comment line, the best set as NDEF lines (what `olbek
/// hi apply --params` reads, up to ENDDEF), then one MEMBER line per kept
/// set: its loss and the seven parameters in ToSettings order.
std::string FormatEnsemble(const std::string& comment, const Trial& best,
                           const std::vector<Trial>& members);
/// Reads the members of an ensemble file; a file without MEMBER lines (a
/// plain PARAMS file) is an ensemble of its one parameter set.
bool ReadEnsemble(const std::string& path, std::vector<Member>* members, std::string* err);

/// One row of a band: the quantiles of the members' RUL at that row.
struct BandRow {
  double p10 = 0, p50 = 0, p90 = 0;
};
/// The q-quantile (0..1) of `values`, linear between order statistics; sorts them.
double Quantile(std::vector<double>* values, double q);
/// Runs every member from the node's own NDEF settings (a member's
/// parameters replacing the node's) over `series`; one BandRow per pair.
bool RunBand(const std::vector<rootwrite::Setting>& node_settings,
             const std::vector<Member>& members, const Series& series, std::vector<BandRow>* band,
             std::string* err);
/// The band file: header DT,RUL,RUL_P10,RUL_P50,RUL_P90, then per row the
/// output's time and RUL and the band, in shortest round-trip form.
std::string FormatBand(const std::vector<double>& time, const std::vector<double>& rul,
                       const std::vector<BandRow>& band);

}  // namespace olbek::tune
