// The subcommands of the companion command `olbek`. Each subsystem of the
// command adds its own subcommands to the application; main() only parses
// the command line and runs the callback of the chosen one.
#pragma once

#include <CLI/CLI.hpp>

#include "table/table.h"

namespace olbek::tools {

/// The exit status a subcommand's callback leaves for main() to return.
struct Outcome {
  int status = 0;
};

/// Adds `olbek report` (the operator's HTML page of a run).
void AddReportCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek hi fit` and `olbek hi apply` (health indicators).
void AddHiCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek tune` (the search of the NDEF parameters).
void AddTuneCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek band` (RUL bands from an ensemble of parameter sets).
void AddBandCommand(CLI::App& app, Outcome& outcome);

/// Adds `--missing error|skip` (a row with a cell that is no number) to `cmd`.
void AddMissingOption(CLI::App* cmd, table::Missing* missing);
/// Prints how many rows of the table `path` a missing value dropped (none: nothing).
void NoteDropped(const std::string& path, size_t rows);
/// Adds `olbek import` (a CSV or TSV export into input data sets).
void AddImportCommand(CLI::App& app, Outcome& outcome);

/// Adds `olbek init` (the directory layout of a new root).
void AddInitCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek fleet split` and `olbek fleet run` (many systems in parallel).
void AddFleetCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek score` (each unit's RUL against known truth).
void AddScoreCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek metrics` (the fleet's state for Prometheus).
void AddMetricsCommand(CLI::App& app, Outcome& outcome);
/// Adds `olbek export` (every output row as one tidy CSV).
void AddExportCommand(CLI::App& app, Outcome& outcome);

}  // namespace olbek::tools
