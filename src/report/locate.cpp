// Finding a system's nodes the way a run-mode restart of UD_OLBEK does: the
// SDEF checkpoint gives each node's id and NDEF name, its PW checkpoint the
// DW checkpoint, and the DW checkpoint the path of its output data set. This
// is the only file of the report that uses the program's records.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "driver/driver.h"
#include "report/report.h"

namespace olbek::report {

namespace {

// The system's nodes through the program's own readers; their messages go to `console`.
bool LocateUnder(const std::string& root, const std::string& sdef, std::FILE* console,
                 System* system, std::string* err) {
  // Console logging only (LOG 0): the report never writes the run log.
  auto owned = std::make_unique<Context>();
  Context& ctx = *owned;
  ctx.console = console;
  driver::StartUp(ctx, {sdef, "0", "0", "0", root});
  if (!driver::CheckArguments(ctx)) {
    *err = "the SDEF name " + sdef + " cannot name a file";
    return false;
  }
  defs::BUILDFN(ctx, &ctx.pw);
  if (ctx.RC == kNoName) {
    *err = "no SDEF name left in " + sdef;
    return false;
  }
  if (!platform::CanOpenForReading(ctx.pw.SDEFCPT)) {
    *err = "unknown SDEF " + ctx.pw.SDEFNAM + ": no checkpoint " + ctx.pw.SDEFCPT +
           " (has UD_OLBEK built this system under " + root + "?)";
    return false;
  }
  const PW mpw = ctx.pw;
  platform::InputFile sdef_cpt;
  if (!sdef_cpt.Open(mpw.SDEFCPT)) {
    *err = "cannot open " + mpw.SDEFCPT;
    return false;
  }
  defs::NNDEF nn;
  system->name = ctx.pw.SDEFNAM;
  system->nodes.clear();
  // The node count comes from the nodes' own PW checkpoints, as on a restart.
  for (ctx.CNN = 1;; ++ctx.CNN) {
    ctx.pw = mpw;
    if (defs::GETNNDEF(ctx, &ctx.pw, &nn) != kOk) {
      *err = "node " + std::to_string(ctx.CNN) + " of " + ctx.pw.SDEFNAM +
             ": its entry or PW checkpoint cannot be read";
      return false;
    }
    DW dw = ctx.nodes.dw[0];
    if (checkpoint::RESTODW(ctx, ctx.pw, &dw) != kOk) {
      *err = "node " + ctx.pw.NDNUMID + ": its DW checkpoint " + ctx.pw.CPTLIB + ctx.pw.NDDW +
             " cannot be read";
      return false;
    }
    // GETNNDEF keeps only the id; the NDEF name is the entry's second part.
    std::string id, ndef;
    if (!defs::ReadSdefEntry(sdef_cpt, ctx.CNN, &id, &ndef)) ndef = "?";
    const int state = ctx.pw.PSTATE == ERROR ? ERROR : dw.STATUS;
    system->nodes.push_back({ctx.pw.NDNUMID, ndef, dw.OUTDS, state});
    if (ctx.CNN >= std::clamp(ctx.pw.SNN, 1, kUsableSlots)) break;
  }
  return true;
}

}  // namespace

bool LocateNodes(const std::string& root, const std::string& sdef, std::FILE* log, System* system,
                 std::string* err) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    *err = "no root directory " + root;
    return false;
  }
  // The program's readers take the root however it is spelled (relative,
  // absolute, moved): restored paths are placed in this root's directories.
  return LocateUnder(root, sdef, log, system, err);
}

}  // namespace olbek::report
