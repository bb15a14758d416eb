// Node lifecycle across runs: restore a node's DW and AW from its
// checkpoints, decide its state for this run (fresh start, paused
// continuation, or out in error), and pause and checkpoint it in the loop.
#include "checkpoint/checkpoint.h"
#include "driver/driver.h"

namespace olbek::driver {

namespace {

// A node's DW and AW checkpoints, written together: both files are complete
// and synced before either replaces its target, so a crash leaves either
// both earlier files or (but for the instant between the two renames) both
// new ones. An entry whose file could not be created reports false.
struct CheckpointPair {
  bool dw_ok = false;
  bool aw_ok = false;
};

CheckpointPair SaveCheckpoints(Context& ctx, DW* dw, const AW& aw) {
  platform::AtomicFile dw_file, aw_file;
  CheckpointPair saved{dw_file.Begin(dw->NDDWDS), aw_file.Begin(dw->NDAWDS)};
  if (saved.dw_ok) checkpoint::WCPTND(ctx, dw_file.out(), dw);
  if (saved.aw_ok) checkpoint::WCPTAPI(aw_file.out(), aw);
  if (saved.dw_ok) saved.dw_ok = dw_file.Prepare();
  if (saved.aw_ok) saved.aw_ok = aw_file.Prepare();
  if (saved.dw_ok) saved.dw_ok = dw_file.Commit();
  if (saved.aw_ok) saved.aw_ok = aw_file.Commit();
  return saved;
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

// Checks an ACTIVE node's data sets, in order; on the first failure the node
// goes to ERROR and what the failure leaves is written. Returns kOk or kError.
int CheckDataSets(Context& ctx, DW* dw, AW* aw, const PW& pw) {
  if (!platform::CanOpenForReading(dw->INDS)) {
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, dw->INDS, "ST1: ");
    MESSAGE(ctx, 0, MSGNOTS, pw.NDPW, "ST2: ");
    return kError;
  }
  platform::AtomicFile dw_file;
  if (!dw_file.Begin(dw->NDDWDS)) {
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, dw->NDDWDS, "ST3: ");
    return kError;
  }
  platform::AtomicFile aw_file;
  if (!aw_file.Begin(dw->NDAWDS)) {
    // The DW checkpoint already opened is written in state ERROR, not left empty.
    dw->STATUS = ERROR;
    checkpoint::WCPTND(ctx, dw_file.out(), dw);
    dw_file.Commit();
    MESSAGE(ctx, kError, MSGUO, dw->NDAWDS, "ST4: ");
    return kError;
  }
  platform::OutputFile out;
  if (!out.OpenWrite(dw->OUTDS)) {
    dw->STATUS = ERROR;
    checkpoint::WCPTND(ctx, dw_file.out(), dw);
    aw->PLSTAT = 0;
    checkpoint::WCPTAPI(aw_file.out(), *aw);
    dw_file.Commit();
    aw_file.Commit();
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
  if (CheckDataSets(ctx, dw, aw, pw) != kOk) return ctx.RC = kError;
  if (fresh) MESSAGE(ctx, 0, MSGSTND, pw.NDDW, "ST6: ");
  // A node that starts from its first line starts with a new engine set-up.
  aw->PLSTAT = 0;
  // Both files opened in the checks above, so only a failing disk can stop
  // these writes; like every write of a checkpoint it is not examined here.
  SaveCheckpoints(ctx, dw, *aw);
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

// Writes the node's checkpoints into the batch's next entry and hands them
// to the system; a file that cannot be created is reported at once.
void StageCheckpoints(Context& ctx, PW* pw, DW* dw, const AW& aw, CheckpointBatch& batch) {
  CheckpointBatch::Entry& e = batch.entries[batch.count++];
  e.pw = pw;
  e.dw = dw;
  if (e.dw_file.Begin(dw->NDDWDS)) {
    checkpoint::WCPTND(ctx, e.dw_file.out(), dw);
    if (!e.dw_file.Stage()) e.dw_file.Abandon();
  }
  if (e.aw_file.Begin(dw->NDAWDS)) {
    checkpoint::WCPTAPI(e.aw_file.out(), aw);
    if (!e.aw_file.Stage()) e.aw_file.Abandon();
  }
  if (!e.dw_file.IsOpen()) ReportDwFailure(ctx, pw, *dw);
  if (!e.aw_file.IsOpen()) ReportAwFailure(ctx, pw, *dw);
}

}  // namespace

int CHKCPT(Context& ctx, int n, PW* pw, DW* dw, const AW& aw, bool reached_eod,
           platform::OutputFile* out, CheckpointBatch* batch) {
  ctx.RC = kOk;
  if (dw->STATUS == PAUSED) return ctx.RC;
  if (dw->FCLOSE > 0 && n >= dw->FCLOSE) {
    dw->STATUS = PAUSED;
    MESSAGE(ctx, 0, MSGPNODE, pw->NDDW, "CP1: ");
  }
  if (n < dw->FCLOSE && !reached_eod) return ctx.RC;
  // Every row the checkpoint covers must be in the output file first.
  if (out != nullptr && out->IsOpen()) out->Flush();
  if (batch != nullptr) {
    StageCheckpoints(ctx, pw, dw, aw, *batch);
    return ctx.RC;
  }
  CheckpointPair saved = SaveCheckpoints(ctx, dw, aw);
  if (!saved.dw_ok) ReportDwFailure(ctx, pw, *dw);
  if (!saved.aw_ok) ReportAwFailure(ctx, pw, *dw);
  return ctx.RC;
}

void CommitCheckpoints(Context& ctx, CheckpointBatch& batch) {
  std::array<platform::AtomicFile*, 2 * MAXNDS> staged;
  size_t n = 0;
  for (int i = 0; i < batch.count; ++i) {
    CheckpointBatch::Entry& e = batch.entries[i];
    if (e.dw_file.IsOpen()) staged[n++] = &e.dw_file;
    if (e.aw_file.IsOpen()) staged[n++] = &e.aw_file;
  }
  platform::AtomicFile::SyncAll(staged.data(), n);
  for (int i = 0; i < batch.count; ++i) {
    CheckpointBatch::Entry& e = batch.entries[i];
    // Files that could not be created were reported when they were staged.
    bool dw_staged = e.dw_file.IsOpen();
    bool aw_staged = e.aw_file.IsOpen();
    bool dw_ok = dw_staged && e.dw_file.Prepare();
    bool aw_ok = aw_staged && e.aw_file.Prepare();
    if (dw_ok) dw_ok = e.dw_file.Commit();
    if (aw_ok) aw_ok = e.aw_file.Commit();
    if (dw_staged && !dw_ok) ReportDwFailure(ctx, e.pw, *e.dw);
    if (aw_staged && !aw_ok) ReportAwFailure(ctx, e.pw, *e.dw);
  }
  batch.count = 0;
}

}  // namespace olbek::driver
