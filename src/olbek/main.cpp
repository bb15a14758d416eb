// olbek: the companion command of UD_OLBEK. It reads and prepares the files of
// a run (reports, health indicators, tuning, fleets) and never changes the
// checkpoints or outputs the program keeps.
#include <CLI/CLI.hpp>

#include "olbek/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"olbek: reports, health indicators, tuning and fleets for UD_OLBEK runs"};
  app.set_version_flag("--version", std::string("olbek ") + OLBEK_VERSION);
  app.require_subcommand(1);
  olbek::tools::Outcome outcome;
  olbek::tools::AddReportCommand(app, outcome);
  olbek::tools::AddInitCommand(app, outcome);
  olbek::tools::AddHiCommand(app, outcome);
  olbek::tools::AddTuneCommand(app, outcome);
  olbek::tools::AddFleetCommand(app, outcome);
  olbek::tools::AddScoreCommand(app, outcome);
  olbek::tools::AddMetricsCommand(app, outcome);
  olbek::tools::AddExportCommand(app, outcome);
  CLI11_PARSE(app, argc, argv);
  return outcome.status;
}
