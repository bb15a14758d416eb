// A benchmark-like root (four nodes, a few thousand noisy degrading pairs in
// every line form the reader accepts) run in mode 0 and as a mode-1000
// sequence: every output row and checkpoint must stay byte for byte what the
// program wrote before its per-pair path was tuned, recorded here as digests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
constexpr int kLines = 3000;

// 64-bit FNV-1a: enough to tell any changed byte from a recorded file.
uint64_t Digest(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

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

class ReplayDigestTest : public ::testing::Test {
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

  // Digest of every output data set and checkpoint, the root written as {ROOT}.
  std::map<std::string, uint64_t> Digests() {
    std::map<std::string, uint64_t> out;
    for (const char* d : {"OLBEK/DATA/DOUT", "OLBEK/DATA/CPT"}) {
      for (const auto& e : fs::directory_iterator(root_ / d)) {
        // The lock and the ledger are bookkeeping beside the recorded files.
        std::string ext = e.path().extension().string();
        if (ext == ".lock" || ext == ".ledger") continue;
        std::string text = olbek::testing::ReadFile(e.path());
        std::string root = root_.string();
        for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
          text.replace(at, root.size(), "{ROOT}");
        }
        out[e.path().filename().string()] = Digest(text);
      }
    }
    return out;
  }

  static std::string Show(const std::map<std::string, uint64_t>& digests) {
    std::string s;
    char buf[32];
    for (const auto& [name, h] : digests) {
      std::snprintf(buf, sizeof buf, "0x%016llxull", static_cast<unsigned long long>(h));
      s += "      {\"" + name + "\", " + buf + "},\n";
    }
    return s;
  }

  olbek::testing::TempRoot tmp_;
  const fs::path root_ = tmp_.path();
};

TEST_F(ReplayDigestTest, ModeZeroRunWritesTheRecordedFiles) {
  ASSERT_EQ(Run("0", "1"), 0);
  const std::map<std::string, uint64_t> kRecorded = {
      {"ND_1_AW_RPL.cpt", 0xc4d555fd627d4526ull},
      {"ND_1_DW_RPL.cpt", 0x1d6d6cc28d51f638ull},
      {"ND_1_DW_RPL_U1_OUT.csv", 0x018da76546b377f7ull},
      {"ND_1_PW_RPL.cpt", 0x550fdf5f5486bdaaull},
      {"ND_2_AW_RPL.cpt", 0x5f296ac947df99a7ull},
      {"ND_2_DW_RPL.cpt", 0x5c6a9151a5693422ull},
      {"ND_2_DW_RPL_U2_OUT.csv", 0x9e7984a5f0a53c6bull},
      {"ND_2_PW_RPL.cpt", 0x6c25816e0dc7e85aull},
      {"ND_3_AW_RPL.cpt", 0xc4c7df0e465af8dbull},
      {"ND_3_DW_RPL.cpt", 0xab2ac420f018cd58ull},
      {"ND_3_DW_RPL_U3_OUT.csv", 0xb1b77b6d8c979744ull},
      {"ND_3_PW_RPL.cpt", 0x01bf3753709a61c6ull},
      {"ND_4_AW_RPL.cpt", 0xee6b0fd27f1e97baull},
      {"ND_4_DW_RPL.cpt", 0x247dc75aec3e016eull},
      {"ND_4_DW_RPL_U4_OUT.csv", 0xdb98dc0775d55cf7ull},
      {"ND_4_PW_RPL.cpt", 0xb5a65571a9b18f66ull},
      {"RPL.cpt", 0x4e4cb4f698ef8b65ull},
  };
  std::map<std::string, uint64_t> got = Digests();
  EXPECT_EQ(got, kRecorded) << Show(got);
}

TEST_F(ReplayDigestTest, ModeThousandSequenceWritesTheRecordedFiles) {
  // Three runs of 1000 pairs each, then one that finds every node at its end.
  ASSERT_EQ(Run("1000", "1"), 0);
  ASSERT_EQ(Run("1000", "0"), 0);
  ASSERT_EQ(Run("1000", "0"), 0);
  ASSERT_EQ(Run("1000", "0"), 4);
  const std::map<std::string, uint64_t> kRecorded = {
      {"ND_1_AW_RPL.cpt", 0xc6ee966c10c240f0ull},
      {"ND_1_DW_RPL.cpt", 0x4e682b1f8c4b3065ull},
      {"ND_1_DW_RPL_U1_OUT.csv", 0x7e6c2c03da71f7afull},
      {"ND_1_PW_RPL.cpt", 0x550fdf5f5486bdaaull},
      {"ND_2_AW_RPL.cpt", 0x13e7cfc7dc241902ull},
      {"ND_2_DW_RPL.cpt", 0x6bd226d742997d21ull},
      {"ND_2_DW_RPL_U2_OUT.csv", 0x031036265ccf912aull},
      {"ND_2_PW_RPL.cpt", 0x6c25816e0dc7e85aull},
      {"ND_3_AW_RPL.cpt", 0xffce581c8a1550bfull},
      {"ND_3_DW_RPL.cpt", 0x84fe991848d4a55aull},
      {"ND_3_DW_RPL_U3_OUT.csv", 0xca20fde163e6bfebull},
      {"ND_3_PW_RPL.cpt", 0x01bf3753709a61c6ull},
      {"ND_4_AW_RPL.cpt", 0x438177d71b2007adull},
      {"ND_4_DW_RPL.cpt", 0x8b7975c7ff13f7dfull},
      {"ND_4_DW_RPL_U4_OUT.csv", 0x41fdc816964f0b15ull},
      {"ND_4_PW_RPL.cpt", 0xb5a65571a9b18f66ull},
      {"RPL.cpt", 0x4e4cb4f698ef8b65ull},
  };
  std::map<std::string, uint64_t> got = Digests();
  EXPECT_EQ(got, kRecorded) << Show(got);
}

}  // namespace
}  // namespace olbek
