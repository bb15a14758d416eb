// The processing loop: passes over the node table in which every ACTIVE node
// reads its next input line at its saved position and hands at most one pair
// to the engine, until a pass in which no node obtained a line.
#include <memory>
#include <string>

#include "checkpoint/checkpoint.h"
#include "dataio/dataio.h"
#include "driver/driver.h"
#include "engine/engine.h"

namespace olbek::driver {

namespace {

// State of the loop that outlives one node step.
struct LoopState {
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

// What reading the node's next line gave.
enum class Read { kLine, kEnd, kUnfinished };

// Reads the node's next line at INPSN. An empty line counts as end of data
// and leaves INPSN before it, so a later run stops at the same place; so
// does a last line without its line end, which its writer may still be
// writing. The line goes straight into KSLINE, whose capacity is reused;
// only the characters that take part are kept.
Read ReadNextLine(Context& ctx, int slot) {
  DW& dw = ctx.nodes.dw[slot];
  std::string& line = ctx.ks.KSLINE;
  platform::InputFile& in = ctx.nodes.FIID[slot];
  int64_t next = 0;
  if (!in.ReadLine(dw.INPSN, line, next, dataio::kWorkLineChars + 1)) return Read::kEnd;
  if (!in.LastLineEnded()) return Read::kUnfinished;
  if (line[0] == '\n') return Read::kEnd;
  dw.INPSN = next;
  return Read::kLine;
}

void ReachEndOfData(Context& ctx, int slot, int n, Read read) {
  DW& dw = ctx.nodes.dw[slot];
  dw.STATUS = EOD;
  MESSAGE(ctx, 0, MSGEOF, dw.INDS, "MN5: ");
  if (read == Read::kUnfinished) MESSAGE(ctx, kWarning, MSGNOLE, dw.INDS, "MN5: ");
  if (n == 0) {
    MESSAGE(ctx, kWarning, MSGNOD, "", "MN6: ");
    ctx.RC = kWarning;
  }
}

// Hands the line in KSLINE to the engine and writes its row; returns the
// node's pair count afterwards.
int ProcessLine(Context& ctx, int slot, int n) {
  PW& pw = ctx.nodes.pw[slot];
  DW& dw = ctx.nodes.dw[slot];
  AW& aw = ctx.nodes.aw[slot];
  IOB& iob = ctx.nodes.iob[slot];
  ctx.RC = dataio::GDTDA(ctx, ctx.ks, dw, &iob);
  if (Fails(ctx.RC)) return n;
  // The engine works on the node's workspace and I/O block in place.
  ctx.RC = engine::Engine::OLBEK22(aw, iob, &aw, &iob);
  ++n;
  if (AboveWarning(iob.RC0)) ReportEngineError(ctx, pw, iob);
  dataio::SETAH(iob, &dw);
  platform::OutputFile& out = ctx.nodes.FOID[slot];
  if (out.IsOpen()) {
    ctx.RC = dataio::WRTOUT(iob, out, dw, &ctx.nodes.headerDue[slot]);
    // A refused write (a full disk) stops the node before any checkpoint
    // can cover rows that are not in the file.
    if (out.failed()) ReportWriteFailure(ctx, pw, &dw);
    return n;
  }
  StopNode(ctx, &dw.STATUS, {MSGUO, dw.OUTDS, "MN8: "}, {kWarning, pw.NDDW, "MN8: "});
  return n;
}

// The input data set of a node read for the first time in this run at its
// restored position: the position must still start a line of it, or the
// data set changed below the checkpoint (replaced, truncated, rewritten).
bool CheckRestoredPosition(Context& ctx, int slot) {
  DW& dw = ctx.nodes.dw[slot];
  if (dw.INPSN <= 0 || ctx.nodes.FIID[slot].IsLineStart(dw.INPSN)) return true;
  StopNode(ctx, &dw.STATUS, {MSGINCHG, dw.INDS, "MN4: "},
           {kWarning, ctx.nodes.pw[slot].NDPW, "MN4: "});
  return false;
}

// One node step. The node's records are worked on in their slot, which is
// the working copy: nothing is copied in or out.
void NodeStep(Context& ctx, int slot, LoopState& loop) {
  PW& pw = ctx.nodes.pw[slot];
  DW& dw = ctx.nodes.dw[slot];
  int n = ctx.nodes.pairs[slot];
  if (loop.first_pass && dw.STATUS == PAUSED) {
    dw.STATUS = ACTIVE;
    ctx.nodes.continued[slot] = true;
    MESSAGE(ctx, 0, MSGACTV, pw.NDDW, "MN3: ");
  }
  if (pw.PSTATE == ERROR || dw.STATUS == ERROR) ctx.RC = kError;
  if (dw.STATUS == ACTIVE) {
    ctx.RC = kOk;
    if (!ctx.nodes.FIID[slot].IsOpen()) {
      StopNode(ctx, &dw.STATUS, {MSGUO, dw.INDS, "MN4: "}, {kWarning, pw.NDPW, "MN4: "});
    } else if (loop.first_pass && ctx.nodes.continued[slot]) {
      CheckRestoredPosition(ctx, slot);
    }
  }
  if (dw.STATUS != ACTIVE) return;
  Read read = ReadNextLine(ctx, slot);
  bool got_line = read == Read::kLine;
  if (got_line) {
    // Any line obtained, valid or not, keeps the run going.
    ++loop.lines_in_pass;
    n = ProcessLine(ctx, slot, n);
    ctx.nodes.pairs[slot] = n;
    if (dw.STATUS == ERROR) return;
  } else {
    ReachEndOfData(ctx, slot, n, read);
  }
  platform::OutputFile* out = &ctx.nodes.FOID[slot];
  if (ctx.MODE > 0) {
    CHKCPT(ctx, n, &pw, &dw, ctx.nodes.aw[slot], !got_line, out);
  } else if (!got_line && ctx.nodes.continued[slot]) {
    // A node this mode-0 run continued from a pause saves its end, so that
    // a later run does not continue it from the pause again.
    SaveCheckpoints(ctx, &pw, &dw, ctx.nodes.aw[slot], out);
  }
}

// Closes the data sets; rows that could not be written out at the last
// flush are reported like any refused write.
void CloseDataSets(Context& ctx) {
  for (int i = 0; i < ctx.SNN; ++i) {
    ctx.nodes.FIID[i].Close();
    platform::OutputFile& out = ctx.nodes.FOID[i];
    bool had_rows = out.IsOpen() && !out.failed();
    if (!out.Close() && had_rows && ctx.nodes.dw[i].STATUS != ERROR) {
      ReportWriteFailure(ctx, ctx.nodes.pw[i], &ctx.nodes.dw[i]);
    }
  }
}

}  // namespace

int ProcessLoop(Context& ctx, int startup_result) {
  // The engine's working variables and the pass's checkpoint batch live
  // outside the context: they hold no node's state between runs.
  auto loop = std::make_unique<LoopState>();
  ctx.nodes.pairs.fill(0);
  ctx.nodes.continued.fill(false);
  ctx.RC = startup_result;
  while (!StopsRun(ctx.RC)) {
    if (loop->lines_in_pass < 0) {
      loop->lines_in_pass = 0;
      loop->first_pass = true;
    } else {
      loop->first_pass = false;
      if (loop->lines_in_pass == 0) break;
      loop->lines_in_pass = 0;
    }
    for (int i = 0; i < ctx.SNN; ++i) NodeStep(ctx, i, *loop);
    // The checkpoints of the pass take effect together, or not at all.
    checkpoint::CommitStaged(ctx);
  }
  checkpoint::CommitStaged(ctx);
  CloseDataSets(ctx);
  if (!StopsRun(ctx.RC)) MESSAGE(ctx, 0, MSGEND, "", "MN9: ");
  return ctx.PRC;
}

}  // namespace olbek::driver
