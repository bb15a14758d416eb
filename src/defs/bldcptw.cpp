// Workspace build of one node: its entry in the SDEF checkpoint completes its
// PW, then its PW, DW and AW checkpoints are written.
#include "defs/defs.h"

namespace olbek::defs {

namespace {

void ComposeNames(const Run& ctx, PW* pw, const std::string& id, const std::string& name) {
  pw->NDNUMID = id;
  pw->NDPW = NodeCheckpointName(id, SXPW, pw->SDEFNAM);
  pw->NDDW = NodeCheckpointName(id, SXDW, pw->SDEFNAM);
  pw->NDAW = NodeCheckpointName(id, SXAW, pw->SDEFNAM);
  pw->NDPWDS = ctx.CPTLIB + pw->NDPW;
  pw->INNDDS = ctx.INNDLIB + TextFileName(name);
}

}  // namespace

int BLDCPTW(Run& ctx, int k, const PW& MPW, PW* pw, DW* dw, KS* ks) {
  if (k > 1) {
    pw->SDEFNAM = MPW.SDEFNAM;
    pw->SDEFDS = MPW.SDEFDS;
    pw->SDEFCPT = MPW.SDEFCPT;
    pw->MLOGDS = MPW.MLOGDS;
  }
  std::string id;
  std::string name;
  {
    platform::InputFile sdef;
    // The SDEF checkpoint of this build is still staged: its entries are read there.
    if (!sdef.Open(ctx.system->group.Current(MPW.SDEFCPT))) {
      return FailDefinitions(ctx, pw, MSGUO, MPW.SDEFCPT, "BC1: ");
    }
    // A line without an NDEF name cannot be built: it counts as missing.
    if (!ReadSdefEntry(sdef, k, &id, &name)) {
      std::string text(MSGEXPTED);
      char count[platform::kMaxNumberChars];
      text.append(count, platform::FormatInt(count, ctx.SNN));
      text += MSGENTRY;
      text += pw->SDEFCPT;
      return FailDefinitions(ctx, pw, text, "", "BC2: ");
    }
  }
  ComposeNames(ctx, pw, id, name);
  pw->PSTATE = ACTIVE;
  pw->SNN = ctx.SNN;
  int rc = BLDNDPW(ctx, pw);
  if (Fails(rc)) return rc;
  return BLDDWAW(ctx, pw, dw, ks);
}

}  // namespace olbek::defs
