// A run on real run-to-failure data: engines of NASA's C-MAPSS FD001 training
// set, one node each, fed the HPC outlet static pressure (sensor 11), which
// rises as the compressor degrades. Skipped when the data are absent.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

constexpr int kEngines = 6;
constexpr int kSensorColumn = 15;  // unit, cycle, 3 settings, sensors 1..21

// Per engine, its "cycle value" lines in file order.
std::map<int, std::string> LoadSeries(const fs::path& file) {
  std::map<int, std::string> series;
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::vector<std::string> c;
    for (std::string w; cols >> w;) c.push_back(w);
    if (c.size() <= kSensorColumn) continue;
    int unit = std::stoi(c[0]);
    if (unit <= kEngines) series[unit] += c[1] + " " + c[kSensorColumn] + "\n";
  }
  return series;
}

std::vector<std::vector<std::string>> Rows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FLAG", 0) == 0) continue;
    std::vector<std::string> cells;
    std::istringstream cs(line);
    for (std::string cell; std::getline(cs, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(Cmapss, EveryEngineIsHealthyAtFirstAndNearItsEndAtTheLastCycle) {
  fs::path data = fs::path(OLBEK_SHARED_DIR) / "data/cmapss/train_FD001.txt";
  if (!fs::exists(data)) GTEST_SKIP() << "no C-MAPSS data at " << data;
  auto series = LoadSeries(data);
  ASSERT_EQ(series.size(), static_cast<size_t>(kEngines));
  TempRoot root;
  root.MakeLayout();
  std::string sdef;
  for (const auto& [unit, lines] : series) {
    std::string id = std::to_string(unit);
    sdef += "NDNUMID = " + id + " ;\nNDFNAME = E" + id + ".txt ;\n";
    WriteFile(root / ("OLBEK/DEFS/NDEF/E" + id + ".txt"),
              "INFILE = ENG" + id +
                  " ;\nFDCPTS = 20\nFDPTS = 5\nFDNM = 0.3\n"
                  "FFPFAIL = 1.3\nPIFFSMOD = 1\nPITTFF = 200\nENDDEF\n");
    WriteFile(root / ("OLBEK/DATA/DINP/ENG" + id + ".txt"), lines);
  }
  WriteFile(root / "OLBEK/DEFS/SDEF/CMAPSS.txt", sdef + "ENDDEF\n");
  RunResult r = RunProgram({"CMAPSS", "1", "0", "1", root.str()}, root.str());
  EXPECT_EQ(r.status, 0);
  for (const auto& [unit, lines] : series) {
    SCOPED_TRACE("engine " + std::to_string(unit));
    std::string id = std::to_string(unit);
    auto rows =
        Rows(ReadFile(root / ("OLBEK/DATA/DOUT/ND_" + id + "_DW_CMAPSS_ENG" + id + "_OUT.csv")));
    ASSERT_EQ(rows.size(), static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')));
    // Healthy at the start, well into degradation at the end.
    EXPECT_EQ(std::stod(rows[10][5]), 100.0);
    EXPECT_LT(std::stod(rows.back()[5]), 25.0);
    EXPECT_LT(std::stod(rows.back()[3]), 20.0);
    for (const auto& row : rows) EXPECT_EQ(row.back(), "555");
  }
}

}  // namespace
}  // namespace olbek::e2e
