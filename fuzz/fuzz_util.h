// Shared pieces of the fuzz targets: a quiet run context, a scratch root
// that lives for the whole fuzzing process with its checkpoint directory, and
// small file helpers.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/context.h"
#include "platform/platform.h"

namespace olbek::fuzz {

namespace fs = std::filesystem;

/// Stops the process with a note on stderr: libFuzzer saves the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

/// Checks one invariant of the target.
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

/// One of two run contexts kept for the whole process (a Context is large and
/// not copyable), reset for the next input: messages go nowhere (console on
/// /dev/null, no run log), codes and counts are zero.
inline Context& QuietContext(int which = 0) {
  static std::FILE* null = std::fopen("/dev/null", "w");
  static Context contexts[2];
  Context& ctx = contexts[which];
  ctx.console = null;
  ctx.LOGSW = 0;
  ctx.CMLOGDS.clear();
  ctx.RC = ctx.RS = ctx.PRC = 0;
  ctx.SNN = ctx.CNN = 0;
  ctx.MODE = ctx.FCLOSE = 0;
  ctx.ks = KS{};
  return ctx;
}

/// A scratch directory (with a trailing '/') made once per process and removed at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string tmpl = base + "/olbek-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) Fail("cannot create the scratch directory");
    static std::string removed_at_exit = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed_at_exit, ec);
    });
    return tmpl + "/";
  }();
  return dir;
}

/// The checkpoint directory below the scratch directory (with a trailing '/').
inline const std::string& CptDir() {
  static const std::string dir = [] {
    std::string d = ScratchDir() + "CPT/";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

/// Writes a checkpoint file through `write(out)` and returns its first line.
template <typename Write>
std::string WriteCheckpoint(const std::string& path, Write write) {
  platform::OutputFile out;
  Check(out.OpenWrite(path), "the checkpoint opens for writing");
  write(out);
  Check(out.Close(), "the checkpoint is written");
  std::string line;
  Check(platform::ReadFirstLine(path, line), "the written checkpoint reads");
  return line;
}

/// Replaces `path` with exactly `data`.
inline void WriteBytes(const std::string& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write a scratch file");
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
    Fail("short write of a scratch file");
  }
  std::fclose(f);
}

/// The names in `dir`, sorted.
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// The integer fields of an engine workspace.
inline constexpr int AW::*kAwInts[] = {
    &AW::PLSTAT, &AW::FDCPTS, &AW::FDPTS, &AW::PIFFSMOD, &AW::cntfdc, &AW::cntfd,
    &AW::ixfd,   &AW::ffq,    &AW::rc0,   &AW::rs0,      &AW::rc1,    &AW::rs1,
    &AW::dsp,    &AW::sdsp,   &AW::idpt,  &AW::ndsp,     &AW::pflag,  &AW::degrade,
};
/// The double fields of an engine workspace.
inline constexpr double AW::*kAwDoubles[] = {
    &AW::FDC,   &AW::FDZ,   &AW::FDNM, &AW::FFPFAIL, &AW::FDNV,  &AW::PITTFF, &AW::fdctot,
    &AW::fdc,   &AW::totfd, &AW::fd1,  &AW::fd2,     &AW::fd3,   &AW::fd4,    &AW::fd5,
    &AW::fdnom, &AW::fd,    &AW::ffp,  &AW::dps,     &AW::fflv,  &AW::ffs,    &AW::ffin,
    &AW::ffbd,  &AW::ffap,  &AW::fftp, &AW::t0,      &AW::t1,    &AW::t2,     &AW::t3,
    &AW::a1,    &AW::a2,    &AW::a3,   &AW::dt,      &AW::da,    &AW::rt,     &AW::ra,
    &AW::dra,   &AW::drt,   &AW::st,   &AW::sa,      &AW::tst,   &AW::tsa,    &AW::sdt,
    &AW::ptof,  &AW::lsta,  &AW::pdt,  &AW::pda,     &AW::dtoff, &AW::modoff, &AW::bdtime,
    &AW::rul,   &AW::soh,   &AW::ph,   &AW::bd,      &AW::eol,
};

/// True when both workspaces hold the same integers and bit-identical doubles.
inline bool SameAw(const AW& a, const AW& b) {
  for (int AW::*f : kAwInts) {
    if (a.*f != b.*f) return false;
  }
  for (double AW::*f : kAwDoubles) {
    if (std::memcmp(&(a.*f), &(b.*f), sizeof(double)) != 0) return false;
  }
  return true;
}

/// The text fields of a node data workspace.
inline constexpr std::string DW::*kDwTexts[] = {
    &DW::SDEFNAM, &DW::INDS,   &DW::OUTDS,  &DW::NDDWDS,
    &DW::NDAWDS,  &DW::INFILE, &DW::INTYPE, &DW::OUTTYPE,
};
/// The integer fields of a node data workspace.
inline constexpr int DW::*kDwInts[] = {
    &DW::STATUS, &DW::EOFLOG, &DW::FCLOSE, &DW::FLG, &DW::ENDDW,
};

/// True when both records hold the same fields.
inline bool SameDw(const DW& a, const DW& b) {
  for (std::string DW::*f : kDwTexts) {
    if (a.*f != b.*f) return false;
  }
  for (int DW::*f : kDwInts) {
    if (a.*f != b.*f) return false;
  }
  return a.INPSN == b.INPSN;
}

}  // namespace olbek::fuzz
