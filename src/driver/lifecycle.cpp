// Node lifecycle across runs: restore a node's DW and AW from its
// checkpoints, decide its state for this run (fresh start, paused
// continuation, or out in error), and pause and checkpoint it in the loop.
#include "checkpoint/checkpoint.h"
#include "driver/driver.h"

namespace olbek::driver {

namespace {

using Entry = CheckpointBatch::Entry;

// Writes the node's records into those of its checkpoint files that are
// open and hands them to the system.
void WritePair(const Context& ctx, DW* dw, const AW& aw, Entry& e) {
  if (e.dw_file.IsOpen()) {
    checkpoint::WCPTND(ctx, e.dw_file.out(), dw);
    if (!e.dw_file.Stage()) e.dw_file.Abandon();
  }
  if (e.aw_file.IsOpen()) {
    checkpoint::WCPTAPI(e.aw_file.out(), aw);
    if (!e.aw_file.Stage()) e.aw_file.Abandon();
  }
}

// Which of an entry's staged files failed to replace their target (a file
// that was never opened does not count: its failure is reported on opening).
struct Failed {
  bool dw = false;
  bool aw = false;
};

// Commits the staged files of `count` entries: one sync per file system
// covers them all, and each node's DW and AW are both on disk before either
// replaces its target, so a crash leaves both earlier files or (but for the
// instant between the two renames) both new ones.
void CommitPairs(Entry* entries, int count, Failed* failed) {
  std::array<platform::AtomicFile*, 2 * MAXNDS> staged{};
  size_t n = 0;
  for (int i = 0; i < count; ++i) {
    if (entries[i].dw_file.IsOpen()) staged[n++] = &entries[i].dw_file;
    if (entries[i].aw_file.IsOpen()) staged[n++] = &entries[i].aw_file;
  }
  platform::AtomicFile::SyncAll(staged.data(), n);
  for (int i = 0; i < count; ++i) {
    Entry& e = entries[i];
    bool dw_staged = e.dw_file.IsOpen(), aw_staged = e.aw_file.IsOpen();
    bool dw_ok = dw_staged && e.dw_file.Prepare();
    bool aw_ok = aw_staged && e.aw_file.Prepare();
    failed[i].dw = dw_staged && !(dw_ok && e.dw_file.Commit());
    failed[i].aw = aw_staged && !(aw_ok && e.aw_file.Commit());
  }
}

// The node's state for this run before its data sets are checked; returns
// true for a fresh start. A node in ERROR is reported and left alone.
bool DecideState(Context& ctx, DW* dw, const PW& pw) {
  bool fresh = dw->STATUS == NEW || ctx.BUILDSW == 1 || (ctx.MODE == 0 && dw->STATUS == EOD);
  if (fresh) return true;
  switch (dw->STATUS) {
    case ERROR:
      MESSAGE(ctx, 0, MSGNOTS, pw.NDPW, "ST0: ");
      break;
    case EOD:
      // Continues after its last line in the first pass of the loop.
      dw->STATUS = PAUSED;
      break;
    case ACTIVE:
      // The run that started it did not finish: start again from line 1.
      dw->INPSN = 0;
      break;
    default:
      break;
  }
  return false;
}

// Checks an ACTIVE node's data sets, in order, opening its checkpoint files
// into `e` for the start's own write; on the first failure the node goes to
// ERROR and what the failure leaves is written. Returns kOk or kError.
int CheckDataSets(Context& ctx, DW* dw, AW* aw, const PW& pw, Entry& e) {
  if (!platform::CanOpenForReading(dw->INDS)) {
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, dw->INDS, "ST1: ");
    MESSAGE(ctx, 0, MSGNOTS, pw.NDPW, "ST2: ");
    return kError;
  }
  if (!e.dw_file.Begin(dw->NDDWDS)) {
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, dw->NDDWDS, "ST3: ");
    return kError;
  }
  Failed failed;
  if (!e.aw_file.Begin(dw->NDAWDS)) {
    // The DW checkpoint already opened is written in state ERROR, not left empty.
    dw->STATUS = ERROR;
    WritePair(ctx, dw, *aw, e);
    CommitPairs(&e, 1, &failed);
    MESSAGE(ctx, kError, MSGUO, dw->NDAWDS, "ST4: ");
    return kError;
  }
  platform::OutputFile out;
  if (!out.OpenWrite(dw->OUTDS)) {
    dw->STATUS = ERROR;
    aw->PLSTAT = 0;
    WritePair(ctx, dw, *aw, e);
    CommitPairs(&e, 1, &failed);
    MESSAGE(ctx, kError, MSGUO, dw->OUTDS, "ST5: ");
    return kError;
  }
  return kOk;
}

}  // namespace

int INIOPER(Context& ctx, const PW& pw, DW* dw, AW* aw) {
  ctx.RC = kOk;
  ctx.RC = checkpoint::RESTODW(ctx, pw, dw);
  if (ctx.RC > 11) return ctx.RC;
  ctx.RC = checkpoint::RESTOAW(ctx, pw, aw);
  return ctx.RC;
}

int INISTART(Context& ctx, DW* dw, AW* aw, const PW& pw) {
  ctx.RC = kOk;
  bool fresh = DecideState(ctx, dw, pw);
  if (fresh) {
    dw->STATUS = ACTIVE;
    dw->INPSN = 0;
    dw->FLG = 0;
    aw->PLSTAT = 0;
  }
  if (dw->STATUS != ACTIVE) return ctx.RC;
  Entry e;
  if (CheckDataSets(ctx, dw, aw, pw, e) != kOk) return ctx.RC = kError;
  if (fresh) MESSAGE(ctx, 0, MSGSTND, pw.NDDW, "ST6: ");
  // A node that starts from its first line starts with a new engine set-up.
  aw->PLSTAT = 0;
  // Both files opened in the checks above, so only a failing disk can stop
  // these writes; like every write of a checkpoint it is not examined here.
  WritePair(ctx, dw, *aw, e);
  Failed failed;
  CommitPairs(&e, 1, &failed);
  return ctx.RC;
}

namespace {

void ReportDwFailure(Context& ctx, PW* pw, const DW& dw) {
  ctx.RC = kError;
  pw->PSTATE = ERROR;
  MESSAGE(ctx, kError, MSGUUO, dw.NDDWDS, "CP2: ");
  MESSAGE(ctx, kError, MSGERR, pw->NDPW, "CP3: ");
}

void ReportAwFailure(Context& ctx, PW* pw, const DW& dw) {
  ctx.RC = kError;
  pw->PSTATE = ERROR;
  MESSAGE(ctx, kError, MSGUUO, dw.NDAWDS, "CP4: ");
  MESSAGE(ctx, kError, MSGERR, pw->NDPW, "CP5: ");
}

}  // namespace

int CHKCPT(Context& ctx, int n, PW* pw, DW* dw, const AW& aw, bool reached_eod,
           platform::OutputFile* out, CheckpointBatch& batch) {
  ctx.RC = kOk;
  if (dw->STATUS == PAUSED) return ctx.RC;
  if (dw->FCLOSE > 0 && n >= dw->FCLOSE) {
    dw->STATUS = PAUSED;
    MESSAGE(ctx, 0, MSGPNODE, pw->NDDW, "CP1: ");
  }
  if (n < dw->FCLOSE && !reached_eod) return ctx.RC;
  // Every row the checkpoint covers must be in the output file first.
  if (out != nullptr && out->IsOpen()) out->Flush();
  // Staged now, committed at the end of the pass (CommitCheckpoints); a
  // file that cannot be created or written is reported at once.
  Entry& e = batch.entries[batch.count++];
  e.pw = pw;
  e.dw = dw;
  e.dw_file.Begin(dw->NDDWDS);
  e.aw_file.Begin(dw->NDAWDS);
  WritePair(ctx, dw, aw, e);
  if (!e.dw_file.IsOpen()) ReportDwFailure(ctx, pw, *dw);
  if (!e.aw_file.IsOpen()) ReportAwFailure(ctx, pw, *dw);
  return ctx.RC;
}

void CommitCheckpoints(Context& ctx, CheckpointBatch& batch) {
  std::array<Failed, MAXNDS> failed;
  CommitPairs(batch.entries.data(), batch.count, failed.data());
  for (int i = 0; i < batch.count; ++i) {
    const Entry& e = batch.entries[i];
    if (failed[i].dw) ReportDwFailure(ctx, e.pw, *e.dw);
    if (failed[i].aw) ReportAwFailure(ctx, e.pw, *e.dw);
  }
  batch.count = 0;
}

}  // namespace olbek::driver
