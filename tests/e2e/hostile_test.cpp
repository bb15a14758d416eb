// Hostile definitions, checkpoints and input: names that would leave their
// directory or break the comma-separated checkpoints, values far too long,
// too many or duplicate nodes, binary garbage and directories where files
// belong. Each gives its own message and exit status, and nothing outside
// the run's own data directories is created, changed or removed.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "e2e/e2e_util.h"

namespace olbek::e2e {
namespace {

constexpr const char* kGoodData = "1 100\n2 100.5\n3 101\n4 101.5\n5 102\n6 102.5\n";

// Seeded random bytes with a comma every 40 bytes and no line end, so that a
// checkpoint reader sees one line of key/value-shaped garbage.
std::string Garbage(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(rng() & 0xff);
    if (c == '\n' || c == '\r') c = '\x7f';
    text += (i % 40 == 39) ? ',' : c;
  }
  return text + "\n";
}

std::string SdefWithNodes(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) {
    text += "NDNUMID = " + std::to_string(k) + " ;\nNDFNAME = A.txt ;\n";
  }
  return text + "ENDDEF\n";
}

using Setup = std::function<void(const fs::path& root)>;

Setup Put(const std::string& rel, const std::string& text) {
  return [=](const fs::path& root) { WriteFile(root / rel, text); };
}
Setup Sdef(const std::string& text) { return Put("OLBEK/DEFS/SDEF/S.txt", text); }
Setup Ndef(const std::string& text) { return Put("OLBEK/DEFS/NDEF/A.txt", text); }
Setup Cpt(const std::string& file, const std::string& text) {
  return Put("OLBEK/DATA/CPT/" + file, text);
}
// Replaces `from` by `to` in a checkpoint file; "@" stands for the root.
Setup EditCpt(const std::string& file, const std::string& from, const std::string& to) {
  return [=](const fs::path& root) {
    fs::path path = root / ("OLBEK/DATA/CPT/" + file);
    std::string r = root.string();
    WriteFile(path, ReplaceAll(ReadFile(path), ReplaceAll(from, "@", r), ReplaceAll(to, "@", r)));
  };
}
Setup DirectoryAt(const std::string& rel) {
  return [=](const fs::path& root) {
    fs::remove(root / rel);
    fs::create_directories(root / rel);
  };
}

struct HostileCase {
  const char* name;
  Setup setup;       // applied to a good one-node system
  bool after_build;  // a good build runs first and the case runs without build
  int status;
  std::string expect;                  // console text; "@" stands for the root directory
  std::vector<std::string> args = {};  // instead of "S 0 3 BUILD ROOT"; "@" is the root
};

const std::string kLong(10000, 'N');

const std::vector<HostileCase>& Cases() {
  static const std::vector<HostileCase> cases = {
      // Node number ids and NDEF names from the SDEF (SD3, SD5).
      {"IdWithSlashes", Sdef("NDNUMID = ../../x ;\nNDFNAME = A.txt ;\nENDDEF\n"), false, 12,
       " S12SD3: Invalid/missing keyword: NDNUMID in @/OLBEK/DEFS/SDEF/S.txt\n"},
      {"IdWithComma", Sdef("NDNUMID = 1,2 ;\nNDFNAME = A.txt ;\nENDDEF\n"), false, 12,
       " S12SD3: Invalid/missing keyword: NDNUMID in "},
      {"IdWithControlCharacter", Sdef("NDNUMID = 1\x01 ;\nNDFNAME = A.txt ;\nENDDEF\n"), false, 12,
       " S12SD3: Invalid/missing keyword: NDNUMID in "},
      {"IdOfTenThousandCharacters", Sdef("NDNUMID = " + kLong + " ;\nNDFNAME = A.txt ;\n"), false,
       12, " S12SD3: Invalid/missing keyword: NDNUMID in "},
      {"DuplicateIds", Sdef("NDNUMID = 1 ;\nNDFNAME = A.txt ;\nNDNUMID = 1 ;\nNDFNAME = A.txt ;\n"),
       false, 12, " S12SD3: Invalid/missing keyword: NDNUMID in "},
      {"TwentyFifthNode", Sdef(SdefWithNodes(25)), false, 12,
       " S12SD5: Too many node definitions in: @/OLBEK/DEFS/SDEF/S.txt\n"
       " I00SD5: UD_OLBEK program is ended\n"},
      {"NdefNameLeavingItsDirectory", Sdef("NDNUMID = 1 ;\nNDFNAME = ../../../x.txt ;\n"), false,
       12, " S12SD3: Invalid/missing keyword: NDFNAME in "},
      {"NdefNameOfDots", Sdef("NDNUMID = 1 ;\nNDFNAME = .. ;\n"), false, 12,
       " S12SD3: Invalid/missing keyword: NDFNAME in "},
      {"NdefNameWithComma", Sdef("NDNUMID = 1 ;\nNDFNAME = a,b.txt ;\n"), false, 12,
       " S12SD3: Invalid/missing keyword: NDFNAME in "},
      {"SdefOfBinaryGarbage", Sdef(Garbage(3000, 11)), false, 12,
       " S12SD3: Invalid/missing keyword: "},
      // These bytes begin with '%': one long comment line, so no node at all.
      {"SdefOfGarbageStartingAsAComment", Sdef(Garbage(3000, 1)), false, 12,
       " S12SD4: No node definition in: @/OLBEK/DEFS/SDEF/S.txt\n"},
      {"SdefIsADirectory", DirectoryAt("OLBEK/DEFS/SDEF/S.txt"), false, 12,
       " S12SD1: Unable to open: @/OLBEK/DEFS/SDEF/S.txt\n I00SD1: UD_OLBEK program is ended\n"},
      // An id made of dots names files inside the checkpoint directory only.
      {"IdOfDots", Sdef("NDNUMID = .. ;\nNDFNAME = A.txt ;\n"), false, 0,
       " I00ST6: Started node: ND_.._DW_S.cpt\n"},

      // Names and values from the NDEF (VAL1, VAL2, BDI).
      {"InputNameLeavingItsDirectory", Ndef("INFILE = ../../../../victim ;\n"), false, 12,
       " S12VAL1: Invalid/missing keyword: INFILE for DW or AW definition\n"
       " I00VAL1: UD_OLBEK program is ended\n"},
      {"InputNameWithComma", Ndef("INFILE = A,B ;\n"), false, 12,
       " S12VAL1: Invalid/missing keyword: INFILE for DW or AW definition\n"},
      {"InputTypeWithControlCharacter", Ndef("INFILE = A ;\nINTYPE = '.t\tx' ;\n"), false, 12,
       " S12VAL1: Invalid/missing keyword: INTYPE for DW or AW definition\n"},
      {"OutputTypeLeavingItsDirectory", Ndef("INFILE = A ;\nOUTTYPE = /../../x ;\n"), false, 12,
       " S12VAL1: Invalid/missing keyword: OUTTYPE for DW or AW definition\n"},
      {"OutputTypeOfTenThousandCharacters", Ndef("INFILE = A ;\nOUTTYPE = " + kLong + " ;\n"),
       false, 12, " S12VAL1: Invalid/missing keyword: OUTTYPE for DW or AW definition\n"},
      {"NumberOfTenThousandCharacters", Ndef("INFILE = A ;\nFDNM = " + kLong + "\n"), false, 12,
       " S12VAL2: Invalid keyword number: FDNM = NNNN"},
      {"NdefOfBinaryGarbage", Ndef(Garbage(3000, 2)), false, 12,
       " S12VAL1: Invalid/missing keyword: "},
      {"NdefIsADirectory", DirectoryAt("OLBEK/DEFS/NDEF/A.txt"), false, 8,
       " E08BDI: Unable to open: @/OLBEK/DEFS/NDEF/A.txt\n"},

      // Checkpoints of a built system replaced by garbage (ND, SDW, SAW).
      {"SdefCheckpointOfBinaryGarbage", Cpt("S.cpt", Garbage(3000, 3)), true, 8,
       " E08ND2: SDEF in CPT is damaged: @/OLBEK/DATA/CPT/S.cpt\n"},
      {"PwCheckpointOfBinaryGarbage", Cpt("ND_1_PW_S.cpt", Garbage(3000, 4)), true, 8,
       " E08ND5: SDEF in CPT is damaged: @/OLBEK/DATA/CPT/ND_1_PW_S.cpt\n"},
      {"DwCheckpointOfBinaryGarbage", Cpt("ND_1_DW_S.cpt", Garbage(3000, 5)), true, 8,
       " E08SDW: Invalid/missing keyword: "},
      {"AwCheckpointOfBinaryGarbage", Cpt("ND_1_AW_S.cpt", Garbage(3000, 6)), true, 8,
       " E08SAW: Invalid/missing keyword: "},

      // Checkpoints edited to name files outside the run's directories: the
      // names are refused, and the sentinels beside the root stay untouched.
      {"SdefCheckpointIdLeavingItsDirectory", Cpt("S.cpt", "../../x,A\n"), true, 8,
       " E08ND2: SDEF in CPT is damaged: @/OLBEK/DATA/CPT/S.cpt\n"},
      {"PwCheckpointNameLeavingItsDirectory",
       EditCpt("ND_1_PW_S.cpt", ",NDDW,ND_1_DW_S.cpt,", ",NDDW,../../../x,"), true, 8,
       " E08ND5: SDEF in CPT is damaged: @/OLBEK/DATA/CPT/ND_1_PW_S.cpt\n"},
      {"DwCheckpointOutputOutsideTheRoot",
       EditCpt("ND_1_DW_S.cpt", "@/OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv",
               "@/OLBEK/DATA/DOUT/../../../root.csv"),
       true, 8,
       " E08SDW: Checkpoint names a file outside this root: @/OLBEK/DATA/DOUT/../../../root.csv\n"},
      {"DwCheckpointWrittenOutsideTheRoot",
       EditCpt("ND_1_DW_S.cpt", "@/OLBEK/DATA/CPT/ND_1_DW_S.cpt", "@/../x"), true, 8,
       " E08SDW: Checkpoint names a file outside this root: @/../x\n"},

      // Input data sets (DTA, ST1).
      {"InputOfBinaryGarbage", Put("OLBEK/DATA/DINP/A.txt", Garbage(3000, 7)), false, 8,
       " E08DTA: Error processing: @/OLBEK/DATA/DINP/A.txt\n"
       " E08DTA: Input data is not valid: "},
      {"InputLineOfAMillionCharacters",
       Put("OLBEK/DATA/DINP/A.txt", "1 100\n" + std::string(1000000, 'x') + "\n2 101\n"), false, 8,
       " E08DTA: Input data is not valid: " + std::string(519, 'x') + "\n"},
      {"InputIsADirectory", DirectoryAt("OLBEK/DATA/DINP/A.txt"), false, 8,
       " E08ST1: Unable to open: @/OLBEK/DATA/DINP/A.txt\n"},

      // Arguments (ARG; a root that is too long fails to open its SDEF).
      {"SdefNameOfTenThousandCharacters",
       nullptr,
       false,
       12,
       " S12ARG: Invalid argument: NNNN",
       {kLong, "0", "3", "1", "@"}},
      {"SdefNameWithComma",
       nullptr,
       false,
       12,
       " S12ARG: Invalid argument: S,T\n",
       {"S,T", "0", "3", "1", "@"}},
      {"RootOfTenThousandCharacters",
       nullptr,
       false,
       12,
       " S12LCK: System lock cannot be taken: @/",
       {"S", "0", "3", "1", "@/" + kLong}},
  };
  return cases;
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

// The system lies in <dir>/root; sentinel files beside it stand where the
// hostile names point.
TEST_P(Hostile, GivesItsMessageAndTouchesNothingOutsideTheRunsDirectories) {
  const HostileCase& c = GetParam();
  TempRoot dir;
  fs::path root = dir / "root";
  const std::string r = root.string();
  for (const char* sentinel : {"victim", "x", "x.txt", "root.csv", "OLBEK/DATA/CPT/ND_x"}) {
    WriteFile(dir / sentinel, std::string("sentinel ") + sentinel + "\n");
  }
  for (const char* d : {"OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP", "OLBEK/DATA/DOUT",
                        "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"}) {
    fs::create_directories(root / d);
  }
  WriteFile(root / "OLBEK/DEFS/SDEF/S.txt", kOneNodeSdef);
  WriteFile(root / "OLBEK/DEFS/NDEF/A.txt", kOneNodeNdef);
  WriteFile(root / "OLBEK/DATA/DINP/A.txt", kGoodData);
  const std::string scratch = dir.str() + "-run";
  if (c.after_build) {
    ASSERT_EQ(RunProgram({"S", "0", "3", "1", r}, scratch).status, 0);
  }
  if (c.setup) c.setup(root);

  // Everything but the run's own data directories, before and after.
  auto outside = [&] {
    auto tree = SnapshotTree(dir.path());
    for (auto it = tree.begin(); it != tree.end();) {
      bool own = it->first.rfind("root/OLBEK/DATA/", 0) == 0;
      it = own ? tree.erase(it) : std::next(it);
    }
    return tree;
  };
  auto before = outside();
  std::vector<std::string> args = c.args;
  if (args.empty()) args = {"S", "0", "3", c.after_build ? "0" : "1", "@"};
  for (auto& a : args) a = ReplaceAll(a, "@", r);
  RunResult run = RunProgram(args, scratch);

  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.out.find(ReplaceAll(c.expect, "@", r)), std::string::npos) << run.out;
  EXPECT_EQ(outside(), before);
  // Nothing is left half written in the checkpoint directory.
  for (const auto& e : fs::directory_iterator(root / "OLBEK/DATA/CPT")) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  if (c.status == 12 && !c.after_build) {
    // A system whose definitions are unusable commits no SDEF checkpoint,
    // unless only its NDEF failed (the SDEF itself was good).
    bool ndef_case = c.expect.find("VAL") != std::string::npos;
    EXPECT_EQ(fs::exists(root / "OLBEK/DATA/CPT/S.cpt"), ndef_case);
    EXPECT_FALSE(fs::exists(root / "OLBEK/DATA/CPT/ND_1_DW_S.cpt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olbek::e2e
