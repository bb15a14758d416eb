// Health indicators: reading a multi-sensor table of units, scoring and
// selecting the sensors that trend over a unit's life, normalising them by
// each unit's first cycles, fusing them into one indicator that rises with
// degradation, and the MODEL text file that records how.
#pragma once

#include <string>
#include <vector>

#include "table/table.h"

namespace olbek::hi {

/// Where a table keeps the unit, the time and the sensors (1-based columns).
struct Layout {
  int unit_column = 1;
  int time_column = 2;
  std::vector<int> sensor_columns;                  // empty: columns 6..26 (C-MAPSS sensors 1..21)
  table::Missing missing = table::Missing::kError;  // a time or sensor cell not a number
};

/// One unit's rows in time order: the time and every column of the table.
struct Unit {
  std::string id;
  std::vector<double> time;
  std::vector<std::vector<double>> column;  // column[c - 1][row]
};

/// A table of units in the order of their first row.
struct Table {
  Layout layout;
  std::vector<Unit> units;
  size_t dropped = 0;  // rows dropped for a missing value (Missing::kSkip)
};

/// Parses a column list such as "6-26" or "7,8,12-14" into 1-based columns.
bool ParseColumns(const std::string& list, std::vector<int>* columns, std::string* err);
/// Reads a comma-, tab- or blank-separated table; sensor columns default to
/// 6..26; a time or sensor cell that is no finite number fails with its
/// FILE:LINE:COLUMN or, with Missing::kSkip, drops its row.
bool ReadTable(const std::string& path, const Layout& layout, Table* table, std::string* err);

/// How well one sensor trends over the units' lives.
struct SensorScore {
  int column = 0;
  bool constant = false;    // no change within any unit
  double monotonicity = 0;  // mean over units of |#rises - #falls| / (n - 1), smoothed series
  double trendability = 0;  // mean over units of the correlation with time (signed)
  double score = 0;         // (monotonicity + |trendability|) / 2
  int sign = 0;             // +1 rises, -1 falls with degradation
};

/// Scores every sensor column of the table.
std::vector<SensorScore> ScoreSensors(const Table& table);
/// The columns of the non-constant sensors whose score reaches `min_score`.
std::vector<SensorScore> SelectSensors(const std::vector<SensorScore>& scores, double min_score);

/// One sensor of the indicator: z = sign * (x - unit baseline) / scale, times weight.
struct ModelSensor {
  int column = 0;
  int sign = 1;
  double scale = 1;   // pooled sd of the sensor over the units' first cycles
  double weight = 0;  // contribution of z to the indicator
};

/// The indicator: offset + sum of weight * z, then a trailing local linear
/// fit over the last `smooth` cycles (causal: it uses no later cycle); with
/// `monotone`, the running maximum of that from the first full window on.
struct Model {
  std::string fusion = "mean";  // "mean" (unsupervised) or "lsq" (least squares)
  int baseline = 20;            // first cycles of a unit that give its baseline
  int smooth = 1;               // window of the trailing fit, cycles (1: none)
  bool monotone = false;        // never falls once baseline and window are full
  int flat = 0;                 // first rows read as the mean of the rows so far
  double offset = 1;            // the healthy level of the indicator
  double cap = 125;             // health target: 0 above `cap` cycles of life left, 1 at failure
  std::vector<ModelSensor> sensors;
};

/// One fusion variant tried by FitModel and its cross-validated error.
struct Variant {
  std::string fusion;
  int smooth = 1;
  double cv_rmse = 0;  // held-out RMSE of (indicator - offset) against the health target
};

/// What FitModel tries.
struct FitOptions {
  int baseline = 20;
  double cap = 125;
  double min_score = 0.35;
  bool monotone = false;
  int flat = 0;
  std::vector<std::string> fusions{"mean", "lsq"};
  std::vector<int> smooths{1, 5, 10, 20, 30};
  int folds = 5;
  double ridge = 1e-3;    // relative ridge term of the least-squares fit
  double steadiness = 0;  // weight of the fused value's one-cycle changes in the least-squares fit
};

/// The health target of every row of a run-to-failure unit (last row fails).
std::vector<double> HealthTarget(const Unit& unit, double cap);
/// Fits a model of one fusion and smoothing on the given units.
bool FitFusion(const Table& table, const std::vector<size_t>& units,
               const std::vector<SensorScore>& sensors, const std::string& fusion, int smooth,
               const FitOptions& options, Model* model, std::string* err);
/// Selects sensors, tries every fusion and smoothing by cross-validation over
/// the units and fits the best on all of them.
bool FitModel(const Table& table, const FitOptions& options, Model* model,
              std::vector<SensorScore>* scores, std::vector<Variant>* variants, std::string* err);

/// The indicator of every row of a unit.
std::vector<double> Indicator(const Model& model, const Unit& unit);
/// The indicator value as written into an input data set.
std::string FormatValue(double value);
/// The value the program reads back from FormatValue's text.
double Written(double value);

/// Writes the MODEL text file.
bool WriteModel(const std::string& path, const Model& model, std::string* err);
/// Reads a MODEL text file.
bool ReadModel(const std::string& path, Model* model, std::string* err);
/// The MODEL text of a model.
std::string FormatModel(const Model& model);
/// Parses MODEL text.
bool ParseModel(const std::string& text, Model* model, std::string* err);

}  // namespace olbek::hi
