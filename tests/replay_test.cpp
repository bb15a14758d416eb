// A benchmark-like root (four nodes, 600 noisy degrading pairs each in every
// line form the reader accepts) run in mode 0 and as a sequence of pauses:
// every output row and checkpoint must stay byte for byte the recorded files
// in tests/data/replay (recorded from the program whose digests of the same
// runs at 3,000 lines were taken before its per-pair path was tuned).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "test_util.h"

namespace olbek {
namespace {

namespace fs = std::filesystem;

constexpr int kNodes = 4;
constexpr int kLines = 600;

// Deterministic noise without the library's distributions (whose output may
// change between library versions): a 64-bit LCG, summed for a rough bell.
class Noise {
 public:
  double Next() {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
      sum += static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    return sum - 2.0;
  }

 private:
  uint64_t state_ = 20240601;
};

// One input line in one of the accepted forms, cycling so that every form
// (and the C library fallback for exponents) is read many times.
std::string Line(int i, double value) {
  char buf[64];
  switch (i % 7) {
    case 0:
      std::snprintf(buf, sizeof buf, "%d\t%.4f\n", i, value);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "%d,%.4f\r\n", i, value);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "  %d , %.4f trailing\n", i, value);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "%d %.6e\n", i, value);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%d %.4f\n", i, value);
      break;
  }
  return buf;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.MakeLayout();
    static const char* const kParams[] = {
        "PIFFSMOD = 2\nFDNM = 2\nFFPFAIL = 60\n", "PIFFSMOD = 1\nFDNM = 1\nFFPFAIL = 50\n",
        "PIFFSMOD = 3\nFDPTS = 3\nFDNM = 1.5\n", "PIFFSMOD = 4\nFDNV = 2\nFDPTS = 5\n"};
    Noise noise;
    std::string sdef = "% replay system\n";
    for (int k = 1; k <= kNodes; ++k) {
      std::string n = std::to_string(k);
      sdef += "NDNUMID = " + n + " ;\nNDFNAME = N" + n + ".txt ;\n";
      olbek::testing::WriteFile(
          root_ / ("OLBEK/DEFS/NDEF/N" + n + ".txt"),
          "% replay node\nINFILE = U" + n + " ;\n" + kParams[k - 1] + "ENDDEF\n");
      std::string input;
      for (int i = 1; i <= kLines; ++i) {
        double rise = i <= kLines / 3 ? 0.0 : 80.0 * (i - kLines / 3) / (kLines - kLines / 3);
        input += Line(i, 100.0 + rise * rise / 80.0 + 0.5 * noise.Next());
      }
      olbek::testing::WriteFile(root_ / ("OLBEK/DATA/DINP/U" + n + ".txt"), input);
    }
    olbek::testing::WriteFile(root_ / "OLBEK/DEFS/SDEF/RPL.txt", sdef + "ENDDEF\n");
  }

  int Run(const char* mode, const char* build) {
    std::string root = root_.string();
    const char* argv[] = {"UD_OLBEK", "RPL", "1", mode, build, root.c_str()};
    std::FILE* sink = std::fopen("/dev/null", "w");
    int status = driver::Main(6, argv, sink, sink);
    std::fclose(sink);
    return status;
  }

  // Every output data set and checkpoint, the root written as {ROOT}; the
  // lock and the ledger are bookkeeping beside the recorded files.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> out;
    for (const char* d : {"OLBEK/DATA/DOUT", "OLBEK/DATA/CPT"}) {
      for (const auto& e : fs::directory_iterator(root_ / d)) {
        if (olbek::testing::IsBookkeeping(e.path().string())) continue;
        std::string text = olbek::testing::ReadFile(e.path());
        std::string root = root_.string();
        for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
          text.replace(at, root.size(), "{ROOT}");
        }
        out[e.path().filename().string()] = text;
      }
    }
    return out;
  }

  // Compares the files with those recorded under tests/data/replay/<name>;
  // with OLBEK_RECORD=1 in the environment it records them instead.
  void ExpectRecorded(const std::string& name) {
    const fs::path dir = fs::path(OLBEK_SOURCE_DIR) / "tests/data/replay" / name;
    const std::map<std::string, std::string> got = Files();
    if (const char* record = std::getenv("OLBEK_RECORD"); record && std::string(record) == "1") {
      fs::remove_all(dir);
      fs::create_directories(dir);
      for (const auto& [file, text] : got) olbek::testing::WriteFile(dir / file, text);
      GTEST_SKIP() << "recorded " << got.size() << " files in " << dir;
    }
    std::map<std::string, std::string> want;
    for (const auto& e : fs::directory_iterator(dir)) {
      want[e.path().filename().string()] = olbek::testing::ReadFile(e.path());
    }
    olbek::testing::ExpectSameFiles(want, got, FirstDifference);
  }

  // Where two texts first differ: the line, and the first differing field of
  // a comma-separated line (named after the output's header when it has one).
  static std::string FirstDifference(const std::string& want, const std::string& got) {
    std::istringstream w(want), g(got);
    std::string lw, lg;
    for (int line = 1;; ++line) {
      bool hw = static_cast<bool>(std::getline(w, lw));
      bool hg = static_cast<bool>(std::getline(g, lg));
      if (!hw && !hg) return "line ends differ";
      if (hw && hg && lw == lg) continue;
      std::string where = "line " + std::to_string(line);
      if (!hw || !hg) return where + ": " + (hw ? "missing" : "extra") + " line";
      std::vector<std::string> fw = Fields(lw), fg = Fields(lg);
      for (size_t i = 0; i < std::max(fw.size(), fg.size()); ++i) {
        std::string a = i < fw.size() ? fw[i] : "<none>", b = i < fg.size() ? fg[i] : "<none>";
        if (a != b) {
          return where + ", field " + std::to_string(i + 1) + " (" + FieldName(i) +
                 "): expected [" + a + "] got [" + b + "]";
        }
      }
      return where + " differs";
    }
  }
  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    return fields;
  }
  static std::string FieldName(size_t i) {
    static const std::vector<std::string> kColumns =
        Fields("FLAG,DT,DA,RUL,PH,SOH,BD,EOL,FDNOM,FD,FFP,DPS,FFS,FFIN,RC0,RS0,RC1,RS1,FLAG");
    return i < kColumns.size() ? kColumns[i] : "checkpoint token";
  }

  olbek::testing::TempRoot tmp_;
  const fs::path root_ = tmp_.path();
};

TEST_F(ReplayTest, ModeZeroRunWritesTheRecordedFiles) {
  ASSERT_EQ(Run("0", "1"), 0);
  ExpectRecorded("mode0");
}

TEST_F(ReplayTest, ModePauseSequenceWritesTheRecordedFiles) {
  // Three runs of 200 pairs each, then one that finds every node at its end.
  ASSERT_EQ(Run("200", "1"), 0);
  ASSERT_EQ(Run("200", "0"), 0);
  ASSERT_EQ(Run("200", "0"), 0);
  ASSERT_EQ(Run("200", "0"), 4);
  ExpectRecorded("pauses");
}

}  // namespace
}  // namespace olbek
