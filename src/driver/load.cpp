// Node loading: build every node from the definitions or read every node's
// PW back from the checkpoints, then restore and start each node and open
// its input and output data sets for the processing loop.
#include <algorithm>
#include <vector>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "driver/driver.h"
#include "view/view.h"

namespace olbek::driver {

namespace {

// A node count read from a checkpoint can never index past the usable slots.
int BoundNodeCount(int snn) { return std::clamp(snn, 0, kUsableSlots); }

void CopyIntoWorking(Context& ctx, int slot) {
  ctx.pw = ctx.nodes[slot].pw;
  ctx.dw = ctx.nodes[slot].dw;
  ctx.aw = ctx.nodes[slot].aw;
}

void CopyBack(Context& ctx, int slot) {
  ctx.nodes[slot].pw = ctx.pw;
  ctx.nodes[slot].dw = ctx.dw;
  ctx.nodes[slot].aw = ctx.aw;
}

// Builds nodes 1..SNN in SDEF order; a result that stops the run stops the
// build. Returns the start-up result.
int BuildNodes(Context& ctx) {
  ctx.MPW = ctx.nodes[0].pw;
  ctx.SNN = BoundNodeCount(ctx.SNN);
  for (int k = 1; k <= ctx.SNN; ++k) {
    ctx.RC = BuildNode(ctx, k);
    if (StopsRun(ctx.RC)) return ctx.RC;
  }
  return kOk;
}

}  // namespace

int BuildNode(Context& ctx, int k) {
  CopyIntoWorking(ctx, k - 1);
  int rc = defs::BLDCPTW(ctx, k, ctx.MPW, &ctx.pw, &ctx.dw, &ctx.ks);
  // A result that stops the run leaves the failing slot as it was.
  if (!StopsRun(rc)) CopyBack(ctx, k - 1);
  return rc;
}

namespace {

// Reads every node's PW back into its slot; a slot whose PW is not read
// keeps what it held.
void ReadBackNodes(Context& ctx) {
  std::vector<PW> pws(MAXNDS);
  for (int i = 0; i < MAXNDS; ++i) pws[i] = ctx.nodes[i].pw;
  ctx.RC = view::ReadBackPws(ctx, ctx.MPW, &ctx.pw, pws);
  for (int i = 0; i < MAXNDS; ++i) ctx.nodes[i].pw = std::move(pws[i]);
}

// Restores and starts the node in `slot`. A node whose restore fails keeps
// the DW and AW it had before, so it is never processed in this run.
void RestoreAndStart(Context& ctx, int slot) {
  ctx.RC = kOk;
  ctx.pw = ctx.nodes[slot].pw;
  ctx.pw.SNN = ctx.SNN;
  ctx.nodes[slot].pw = ctx.pw;
  ctx.dw = ctx.nodes[slot].dw;
  ctx.aw = ctx.nodes[slot].aw;
  if (ctx.pw.PSTATE == ERROR || ctx.dw.STATUS == ERROR) {
    ctx.RC = kError;
  } else {
    ctx.RC = INIOPER(ctx, ctx.pw, &ctx.dw, &ctx.aw);
  }
  if (Fails(ctx.RC)) return;
  ctx.RC = INISTART(ctx, ctx.pw, &ctx.dw, &ctx.aw);
  CopyBack(ctx, slot);
}

// Commits the checkpoints of the start (and of the build, when building) as
// one group. A node started afresh whose start did not take effect must not
// run: its output data set was not emptied and its checkpoints are older.
void CommitStart(Context& ctx) {
  if (checkpoint::CommitStaged(ctx)) return;
  for (int i = 0; i < ctx.SNN; ++i) {
    if (ctx.nodes[i].dw.STATUS == ACTIVE) ctx.nodes[i].dw.STATUS = ERROR;
  }
}

// Opens every node's output data set for appending and its input data set
// for reading. A data set that does not open leaves its entry empty; the
// loop reports it when the node is processed. A node continued from its
// checkpoint has its output cut back to the length of its last commit, so
// rows written after that commit are written once more, not twice; without
// a ledger entry, a row cut by a crash at the end is dropped.
void OpenDataSets(Context& ctx) {
  for (int i = 0; i < ctx.SNN; ++i) {
    const DW& dw = ctx.nodes[i].dw;
    int64_t cut_to = -1;
    if (dw.STATUS == PAUSED)
      cut_to = checkpoint::LedgerEntry(ctx, ctx.nodes[i].pw.NDNUMID).committed;
    ctx.nodes[i].FOID.OpenAppendLines(dw.OUTDS, cut_to);
    ctx.nodes[i].FIID.Open(dw.INDS);
  }
}

}  // namespace

int LoadNodes(Context& ctx) {
  ctx.nodes[0].pw = ctx.pw;
  ctx.RC = defs::BUILDFN(ctx, &ctx.pw);
  // Nothing under the checkpoint directory is read before the lock is held
  // and an interrupted commit is finished.
  if (ctx.RC != kNoName && StopsRun(checkpoint::OpenSystem(ctx, ctx.pw))) {
    return ctx.RC = kSevere;
  }
  defs::SdefBuild build = defs::SdefBuild::kReadBack;
  ctx.RC = defs::CBSDEF(ctx, &ctx.pw, &ctx.ks, &build);
  if (!StopsRun(ctx.RC)) ctx.nodes[0].pw = ctx.pw;
  if (!StopsRun(ctx.RC) && build != defs::SdefBuild::kReadBack) ctx.RC = BuildNodes(ctx);
  ctx.pw = ctx.nodes[0].pw;
  ctx.MPW = ctx.pw;
  ctx.CNN = 1;
  // The node count comes from the nodes' own PW checkpoints.
  if (ctx.SNN == 0 && !Fails(ctx.RC)) ReadBackNodes(ctx);
  int startup = ctx.RC;
  if (!StopsRun(ctx.RC)) {
    for (int i = 0; i < ctx.SNN; ++i) RestoreAndStart(ctx, i);
  }
  CommitStart(ctx);
  OpenDataSets(ctx);
  ctx.RC = startup;
  return startup;
}

}  // namespace olbek::driver
