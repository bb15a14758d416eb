// Fuzz target for the PW checkpoint reader. The input's first byte picks the
// node (1-4); the rest is the SDEF checkpoint and, after a NUL, the node's PW
// checkpoint (without a NUL, a fixed SDEF checkpoint and the rest as the PW
// checkpoint). Every read succeeds or reports damage with ERROR set, and an
// accepted PW writes back to a file that reads back to the same record.
#include <cstddef>
#include <cstdint>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace olbek;
using olbek::fuzz::Check;
using olbek::fuzz::CptDir;
namespace fs = std::filesystem;

constexpr std::string_view kFixedSdefCpt = "1,NODE1\n2,NODE2\n33,N\n4444444,NODE4\n";

// The run's template PW: every text field set, so that nothing empty can
// travel through the comma-separated file.
PW Template() {
  PW pw;
  pw.SDEFNAM = "FUZZ";
  pw.SDEFLIB = "sdeflib";
  pw.CPTLIB = CptDir();
  pw.SDEFDS = "sdefds";
  pw.SDEFCPT = CptDir() + "FUZZ.cpt";
  pw.MLOGDS = "mlogds";
  pw.INNDDS = "innd";
  pw.NDPW = "ndpw";
  pw.NDDW = "nddw";
  pw.NDAW = "ndaw";
  pw.NDPWDS = CptDir() + "ND_";
  return pw;
}

// The id of line cnn of the SDEF checkpoint as the reader takes it.
std::string IdOfLine(std::string_view sdef, int cnn) {
  for (int i = 1; i < cnn; ++i) {
    size_t lf = sdef.find('\n');
    if (lf == std::string_view::npos) return {};
    sdef.remove_prefix(lf + 1);
  }
  sdef = sdef.substr(0, sdef.find('\n'));
  return std::string(sdef.substr(0, sdef.find(',')));
}

bool SamePw(const PW& a, const PW& b) {
  return a.SDEFNAM == b.SDEFNAM && a.SDEFLIB == b.SDEFLIB && a.CPTLIB == b.CPTLIB &&
         a.SDEFDS == b.SDEFDS && a.SNN == b.SNN && a.SDEFCPT == b.SDEFCPT && a.PSTATE == b.PSTATE &&
         a.INNDDS == b.INNDDS && a.NDNUMID == b.NDNUMID && a.NDPW == b.NDPW && a.NDDW == b.NDDW &&
         a.NDAW == b.NDAW && a.NDPWDS == b.NDPWDS && a.ENDDEF == b.ENDDEF;
}

// Reads node cnn, whose SDEF checkpoint line names `id`, into the template pw.
int Read(Context& ctx, int cnn, const std::string& id, PW* pw) {
  defs::NNDEF nn;
  ctx.CNN = cnn;
  int rc = defs::GETNNDEF(ctx, pw, &nn);
  Check(rc == 0 || rc == 8, "the result is 0 or 8");
  Check(ctx.PRC == rc, "damage and only damage is reported, at level 8");
  if (rc != 0) {
    Check(pw->PSTATE == ERROR, "damage sets ERROR");
    return rc;
  }
  // The path comes from the SDEF checkpoint, whatever the PW line says.
  Check(pw->NDPWDS == CptDir() + "ND_" + id + "_PW_FUZZ.cpt",
        "the PW checkpoint path is the composed one");
  return rc;
}

// BLDNDPW as a build runs it: staged in the system's group, which then
// commits; the system's lock is released for the next context.
bool WriteBack(Context& ctx, PW& pw) {
  bool ok = checkpoint::OpenSystem(ctx, Template()) == 0 && defs::BLDNDPW(ctx, &pw) == 0 &&
            checkpoint::CommitStaged(ctx);
  ctx.system->lock.Release();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int cnn = 1 + (data[0] & 3);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view sdef = kFixedSdefCpt;
  std::string_view pwline = rest;
  if (size_t nul = rest.find('\0'); nul != std::string_view::npos) {
    sdef = rest.substr(0, nul);
    pwline = rest.substr(nul + 1);
  }

  for (const std::string& name : fuzz::ListDir(CptDir())) fs::remove(CptDir() + name);
  fuzz::WriteBytes(CptDir() + "FUZZ.cpt", sdef);
  // The PW checkpoint is written only where its name stays in the directory.
  std::string id = IdOfLine(sdef, cnn);
  bool id_ok = defs::IsNamePart(id, 7);
  if (id_ok) fuzz::WriteBytes(CptDir() + "ND_" + id + "_PW_FUZZ.cpt", pwline);

  Context& ctx = fuzz::QuietContext();
  ctx.CPTLIB = CptDir();
  ctx.SNN = (data[0] & 4) ? 0 : 4;
  PW pw = Template();
  if (Read(ctx, cnn, id, &pw) != 0 || !id_ok) return 0;

  // Write the PW back and read it again into a fresh template; each write
  // takes effect with the commit of its system's group.
  Check(WriteBack(ctx, pw), "an accepted PW writes back");
  std::string first;
  Check(platform::ReadFirstLine(pw.NDPWDS, first), "the written PW checkpoint reads");
  PW again = Template();
  Context& ctx2 = fuzz::QuietContext(1);
  ctx2.CPTLIB = CptDir();
  ctx2.SNN = ctx.SNN;
  Check(Read(ctx2, cnn, id, &again) == 0, "a written PW reads back");
  Check(SamePw(pw, again), "a written PW reads back field by field");
  Check(WriteBack(ctx2, again), "the PW writes back again");
  std::string second;
  Check(platform::ReadFirstLine(again.NDPWDS, second) && first == second,
        "the second write-back line equals the first");
  return 0;
}
