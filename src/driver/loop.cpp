// The processing loop: passes over the node table in which every ACTIVE node
// reads its next input line at its saved position and hands at most one pair
// to the engine, until a pass in which no node obtained a line.
#include <memory>
#include <string>

#include "dataio/dataio.h"
#include "driver/driver.h"
#include "engine/engine.h"

namespace olbek::driver {

namespace {

// State of the loop that outlives one node step.
struct LoopState {
  engine::Engine engine;
  CheckpointBatch checkpoints;  // written in the current pass
  bool first_pass = true;
  int lines_in_pass = -1;  // lines obtained in the pass; -1 before the first
};

void ReportEngineError(Context& ctx, const PW& pw, const IOB& iob) {
  std::string text(MSGOBERR);
  text += std::to_string(iob.RC0);
  text += ", ";
  text += std::to_string(iob.RS0);
  text += ") for ";
  text += pw.NDNUMID;
  ctx.RC = iob.RC0;
  MESSAGE(ctx, kError, text, pw.NDDW, "MN7: ");
  MESSAGE(ctx, ctx.RC, MSGERR, pw.NDDW, "MN7: ");
}

// Reads the node's next line at INPSN. An empty line counts as end of data
// and leaves INPSN before it, so a later run stops at the same place.
// The line goes straight into KSLINE, whose capacity is reused.
bool ReadNextLine(Context& ctx, int slot) {
  DW& dw = ctx.nodes.dw[slot];
  std::string& line = ctx.ks.KSLINE;
  int64_t next = 0;
  if (!ctx.nodes.FIID[slot].ReadLine(dw.INPSN, line, next)) return false;
  if (line[0] == '\n') return false;
  dw.INPSN = static_cast<int>(next);
  return true;
}

void ReachEndOfData(Context& ctx, int slot, int n) {
  DW& dw = ctx.nodes.dw[slot];
  dw.STATUS = EOD;
  MESSAGE(ctx, 0, MSGEOF, dw.INDS, "MN5: ");
  if (n == 0) {
    MESSAGE(ctx, kWarning, MSGNOD, "", "MN6: ");
    ctx.RC = kWarning;
  }
}

// Hands the line in KSLINE to the engine and writes its row; returns the
// node's pair count afterwards.
int ProcessLine(Context& ctx, int slot, int n, LoopState& loop) {
  PW& pw = ctx.nodes.pw[slot];
  DW& dw = ctx.nodes.dw[slot];
  AW& aw = ctx.nodes.aw[slot];
  IOB& iob = ctx.nodes.iob[slot];
  ctx.RC = dataio::GDTDA(ctx, ctx.ks, dw, &iob);
  if (ctx.RC > 7) return n;
  ctx.RC = loop.engine.OLBEK22(aw, iob, &aw, &iob);
  ++n;
  if (iob.RC0 > 4) ReportEngineError(ctx, pw, iob);
  dataio::SETAH(iob, &dw);
  platform::OutputFile& out = ctx.nodes.FOID[slot];
  if (out.IsOpen()) {
    dataio::WRTOUT(ctx, iob, out, dw, slot);
    return n;
  }
  dw.STATUS = ERROR;
  MESSAGE(ctx, kError, MSGUO, dw.OUTDS, "MN8: ");
  MESSAGE(ctx, kWarning, MSGERR, pw.NDDW, "MN8: ");
  ctx.RC = kError;
  return n;
}

// One node step. The node's records are worked on in their slot: every step
// ends by storing them back, so the slot is the working copy.
void NodeStep(Context& ctx, int slot, LoopState& loop) {
  PW& pw = ctx.nodes.pw[slot];
  DW& dw = ctx.nodes.dw[slot];
  int n = ctx.nodes.pairs[slot];
  if (loop.first_pass && dw.STATUS == PAUSED) {
    dw.STATUS = ACTIVE;
    MESSAGE(ctx, 0, MSGACTV, pw.NDDW, "MN3: ");
  }
  if (pw.PSTATE == ERROR || dw.STATUS == ERROR) ctx.RC = kError;
  if (dw.STATUS == ACTIVE) {
    ctx.RC = kOk;
    if (!ctx.nodes.FIID[slot].IsOpen()) {
      dw.STATUS = ERROR;
      MESSAGE(ctx, kError, MSGUO, dw.INDS, "MN4: ");
      MESSAGE(ctx, kWarning, MSGERR, pw.NDPW, "MN4: ");
      ctx.RC = kError;
    }
  }
  if (dw.STATUS != ACTIVE) return;
  bool got_line = ReadNextLine(ctx, slot);
  if (got_line) {
    // Any line obtained, valid or not, keeps the run going.
    ++loop.lines_in_pass;
    n = ProcessLine(ctx, slot, n, loop);
    ctx.nodes.pairs[slot] = n;
  } else {
    ReachEndOfData(ctx, slot, n);
  }
  if (ctx.MODE > 0) {
    CHKCPT(ctx, n, &pw, &dw, ctx.nodes.aw[slot], !got_line, &ctx.nodes.FOID[slot],
           loop.checkpoints);
  }
}

void CloseDataSets(Context& ctx) {
  for (int i = 0; i < ctx.SNN; ++i) {
    ctx.nodes.FIID[i].Close();
    ctx.nodes.FOID[i].Close();
  }
}

}  // namespace

int ProcessLoop(Context& ctx, int startup_result) {
  // The engine's working variables and the pass's checkpoint batch live
  // outside the context: they hold no node's state between runs.
  auto loop = std::make_unique<LoopState>();
  ctx.nodes.pairs.fill(0);
  ctx.RC = startup_result;
  while (ctx.RC <= 11) {
    if (loop->lines_in_pass < 0) {
      loop->lines_in_pass = 0;
      loop->first_pass = true;
    } else {
      loop->first_pass = false;
      if (loop->lines_in_pass == 0) break;
      loop->lines_in_pass = 0;
    }
    for (int i = 0; i < ctx.SNN; ++i) NodeStep(ctx, i, *loop);
    CommitCheckpoints(ctx, loop->checkpoints);
  }
  CommitCheckpoints(ctx, loop->checkpoints);
  CloseDataSets(ctx);
  if (ctx.RC <= 11) MESSAGE(ctx, 0, MSGEND, "", "MN9: ");
  return ctx.PRC;
}

}  // namespace olbek::driver
