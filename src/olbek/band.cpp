// olbek band: runs an ensemble of parameter sets in-process with the
// program's own engine over every unit's input and writes, beside each
// output data set, `<output path>.band.csv`: the output's time and RUL and
// the 10, 50 and 90 % quantiles of the members' RUL at each row.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "dataio/dataio.h"
#include "defs/defs.h"
#include "olbek/commands.h"
#include "platform/platform.h"
#include "snapshot/snapshot.h"
#include "tune/tune.h"
#include "view/view.h"

namespace olbek::tools {

namespace {

struct BandArgs {
  std::string root, sdef, ensemble;
};

// The engine parameters of an NDEF, as its build sets them.
bool ReadNodeSettings(const std::string& path, std::vector<rootwrite::Setting>* settings,
                      std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot read " + path;
    return false;
  }
  settings->clear();
  KS ks;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '%') continue;
    ks.KSLINE = line + "\n";
    defs::PSNDEF(ks, &ks);
    if (ks.KSKEY == "ENDDEF") break;
    if (!rootwrite::IsParameterKey(ks.KSKEY)) continue;
    settings->emplace_back(ks.KSKEY, std::string(defs::DropLineEnd(ks.KSVAL)));
  }
  return true;
}

// The first `rows` pairs of an input data set, read as the program reads
// them (lines without a pair are passed over, as the program does).
bool ReadPairs(const std::string& path, size_t rows, tune::Series* series, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot read the input data set " + path;
    return false;
  }
  series->time.clear();
  series->value.clear();
  for (std::string line; series->time.size() < rows && std::getline(in, line);) {
    double dt = 0, da = 0;
    if (!dataio::ReadPair(line, &dt, &da)) continue;
    series->time.push_back(dt);
    series->value.push_back(da);
  }
  if (series->time.size() < rows) {
    *err = path + " has " + std::to_string(series->time.size()) + " pairs, its output " +
           std::to_string(rows) + " rows";
    return false;
  }
  return true;
}

// One node's band file, beside its output data set.
bool WriteNodeBand(const view::NodeView& node, const std::vector<tune::Member>& members,
                   std::string* err) {
  const std::string& outds = node.dw.OUTDS;
  snapshot::RowsRead read;
  if (!snapshot::ReadRows(outds, &read, err)) return false;
  if (!read.skipped.empty()) {
    *err = read.skipped.front();
    return false;
  }
  std::vector<rootwrite::Setting> settings;
  if (!ReadNodeSettings(node.pw.INNDDS, &settings, err)) return false;
  tune::Series series;
  if (!ReadPairs(node.dw.INDS, read.rows.size(), &series, err)) return false;
  std::vector<double> time, rul;
  for (size_t i = 0; i < read.rows.size(); ++i) {
    const snapshot::Row& r = read.rows[i];
    // The output carries times to six decimals.
    if (std::abs(r.dt - series.time[i]) > 1e-6 * std::max(1.0, std::abs(r.dt))) {
      *err = outds + ": row " + std::to_string(i + 1) + " is at time " + std::to_string(r.dt) +
             ", the input's pair at " + std::to_string(series.time[i]);
      return false;
    }
    time.push_back(r.dt);
    rul.push_back(r.rul);
  }
  std::vector<tune::BandRow> band;
  if (!tune::RunBand(settings, members, series, &band, err)) return false;
  return platform::ReplaceFile(snapshot::BandPath(outds), tune::FormatBand(time, rul, band), err);
}

// Writes the band files of one system; false when one cannot be written (noted).
bool WriteSystemBands(const std::string& root, const std::string& sdef,
                      const std::vector<tune::Member>& members) {
  std::string err;
  view::SystemView system;
  if (!view::ReadSystem(root, sdef, stderr, &system, &err)) {
    std::fprintf(stderr, "olbek band: %s\n", err.c_str());
    return false;
  }
  size_t written = 0;
  for (const view::NodeView& node : system.nodes) {
    if (node.rc != kOk) err = "its checkpoints cannot be read";
    if (node.rc != kOk || !WriteNodeBand(node, members, &err)) {
      std::fprintf(stderr, "olbek band: %s node %s: %s\n", system.name.c_str(),
                   node.pw.NDNUMID.c_str(), err.c_str());
      continue;
    }
    ++written;
  }
  std::printf("%s: %zu of %zu band files written (%zu members)\n", system.name.c_str(), written,
              system.nodes.size(), members.size());
  return written == system.nodes.size();
}

int RunBand(const BandArgs& a) {
  std::string err;
  std::vector<tune::Member> members;
  if (!tune::ReadEnsemble(a.ensemble, &members, &err)) {
    std::fprintf(stderr, "olbek band: %s\n", err.c_str());
    return 1;
  }
  std::vector<std::string> systems =
      a.sdef.empty() ? snapshot::SystemsUnder(a.root) : std::vector{a.sdef};
  if (systems.empty()) {
    std::fprintf(stderr, "olbek band: no system under %s (has UD_OLBEK built one there?)\n",
                 a.root.c_str());
    return 1;
  }
  bool ok = true;
  for (const std::string& sdef : systems) ok = WriteSystemBands(a.root, sdef, members) && ok;
  return ok ? 0 : 1;
}

}  // namespace

void AddBandCommand(CLI::App& app, Outcome& outcome) {
  auto args = std::make_shared<BandArgs>();
  CLI::App* cmd = app.add_subcommand(
      "band", "Write each output's RUL band (10, 50, 90 %) from an ensemble of parameter sets");
  cmd->add_option("ROOT", args->root, "Root directory of the run (the one holding OLBEK/)")
      ->required();
  cmd->add_option("SDEF", args->sdef, "SDEF name of one system (default: every SDEF of ROOT)");
  cmd->add_option("--ensemble", args->ensemble, "ensemble FILE from olbek tune --ensemble")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->callback([args, &outcome] { outcome.status = RunBand(*args); });
}

}  // namespace olbek::tools
