// olbek report: the operator's pages of a fleet's runs. Reads the runs'
// checkpoints and output data sets, changes none of them, and writes
// self-contained HTML pages (and, with a truth, a CSV of accuracy scores).
#include "report/report.h"

#include <cstdio>

#include "olbek/commands.h"

namespace olbek::tools {

void AddReportCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand(
      "report",
      "Write the fleet's HTML page (every unit of every system under ROOT) and one page per "
      "system with the plots of its units; with SDEF, that system's page only");
  // Owned by the callback: CLI11 keeps the subcommand until main() returns.
  auto options = std::make_shared<report::Options>();
  cmd->add_option("ROOT", options->root, "Root directory of the run (the one holding OLBEK/)")
      ->required();
  cmd->add_option("SDEF", options->sdef,
                  "SDEF name of one system, as given to UD_OLBEK (default: every system)");
  CLI::Option* truth =
      cmd->add_option("--truth", options->truth,
                      "CSV of unit,failure_time lines (unit: the NDEF name, or with SDEF the "
                      "node id): score RUL against the true RUL")
          ->check(CLI::ExistingFile);
  cmd->add_option("--truth-rul", options->truth_rul,
                  "True RUL at each unit's last row: one number per line in unit order "
                  "(systems by name, nodes in SDEF order; a C-MAPSS RUL_ file) or unit,rul lines")
      ->check(CLI::ExistingFile)
      ->excludes(truth);
  cmd->add_option("--alert", options->alert,
                  "Mark units whose RUL is below R and draw R in their RUL plots")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--alpha", options->score.alpha,
                  "Relative half-width of the accuracy cone around the true RUL")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  cmd->add_option("--lambda", options->score.lambda,
                  "Point of the alpha-lambda test, as a share of the way from the first "
                  "scored prediction to failure")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  cmd->add_option("--cap", options->score.cap,
                  "Score min(RUL, R) against min(true RUL, R) (C-MAPSS practice: 125)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("-o,--output", options->output,
                  "Page to write (default: fleet.html, or SDEF.html with SDEF, here); the "
                  "systems' pages go beside it as NAME-SDEF.html");
  cmd->callback([&outcome, options] { outcome.status = report::RunReport(*options, stderr); });
}

}  // namespace olbek::tools
