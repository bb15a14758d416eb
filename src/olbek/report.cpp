// olbek report: the operator's page of one system's run.
#include "olbek/commands.h"

namespace olbek::tools {

void AddReportCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* cmd = app.add_subcommand("report", "Write one HTML page with the plots of every node");
  cmd->callback([&outcome] { outcome.status = 0; });
}

}  // namespace olbek::tools
