// Engine entry and parameter validation: OLBEK22 works on a node's workspace
// and I/O block in place: it validates and initialises a new node, runs
// signal processing and prognosis, and leaves the outputs and the codes.
#include "engine/engine.h"

namespace olbek::engine {

int Engine::OLBEK22(const AW& aw, const IOB& iob, AW* out_aw, IOB* out_iob) {
  // The loop's call is in place: nothing is copied.
  if (out_aw == &aw && out_iob == &iob) return Engine(*out_aw, *out_iob).Run();
  AW w = aw;
  IOB io = iob;
  int rc = Engine(w, io).Run();
  if (rc > kRcWarning) {
    // A refused call hands back only its codes.
    out_iob->RC0 = io.RC0;
    out_iob->RC1 = io.RC1;
    out_iob->RS0 = io.RS0;
    out_iob->RS1 = io.RS1;
    return rc;
  }
  *out_aw = w;
  *out_iob = io;
  return rc;
}

int Engine::Run() {
  OBINIP();
  // A refused call changes nothing but the codes: the workspace and the
  // outputs of the previous call stay as they are.
  if (io.RC0 > kRcWarning) return io.RC0;
  OBSIGP();
  if (io.RC0 < kRcRefused) OBPRGP();
  return io.RC0;
}

void Engine::OBSETRC(int rc, int rs) {
  // An equal return code keeps the earlier reason: RS0 is the first reason
  // raised at the highest severity.
  if (io.RC0 < rc) {
    io.RC0 = rc;
    io.RS0 = rs;
  }
  if (io.RC1 == 0) {
    io.RC1 = rc;
    io.RS1 = rs;
  }
}

void Engine::OBINIP() {
  io.RC0 = 0;
  io.RC1 = 0;
  io.RS0 = 0;
  io.RS1 = 0;
  if (w.PLSTAT != 0 && w.PLSTAT != 1) {
    OBSETRC(kRcRefused, PLSTATSE);
    return;
  }
  if (w.PLSTAT == 1) return;
  OBIXAPI();
  if (io.RC0 <= 4) {
    OBISAPI();
    OBISMOD();
  }
}

void Engine::OBIXAPI() {
  // Each test sees the repairs of the earlier ones, so one parameter can be
  // repaired twice (FDCPTS -30 becomes 30, then 10).
  if (w.FDNM < 0 || w.FDNM > 25) {
    w.FDNM = 5.0;
    OBSETRC(kRcWarning, FDNME);
  }
  if (w.FDC < 0) {
    w.FDC = -w.FDC;
    OBSETRC(kRcWarning, FDCE);
  }
  if (w.FDZ < 0) {
    w.FDZ = -w.FDZ;
    OBSETRC(kRcWarning, FDZE);
  }
  if (w.FDCPTS < 0) {
    w.FDCPTS = -w.FDCPTS;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (w.FDCPTS > 25) {
    w.FDCPTS = 10;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (w.FDPTS < 0) {
    w.FDPTS = -w.FDPTS;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (w.FDPTS > 5) {
    w.FDPTS = 5;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (w.FFPFAIL < 0) {
    w.FFPFAIL = -w.FFPFAIL;
    OBSETRC(kRcWarning, FFPFAILE);
  }
  if (w.FFPFAIL == 0) {
    w.FFPFAIL = 60.0;
    OBSETRC(kRcWarning, FFPFAILE);
  }
  if (w.FDNV < 0) {
    w.FDNV = -w.FDNV;
    OBSETRC(kRcWarning, FDNVE);
  }
  if (w.FDNV == 0) {
    w.FDNV = 1.0;
    OBSETRC(kRcWarning, FDNVE);
  }
  if (w.PITTFF <= 0) {
    w.PITTFF = 200.0;
    OBSETRC(kRcWarning, PITTFFE);
  }
  if (w.PIFFSMOD < FFSCVX || w.PIFFSMOD > FFSM6) {
    w.PIFFSMOD = FFSLIN;
    OBSETRC(kRcWarning, PIFFSMODE);
  }
}

void Engine::OBISAPI() {
  w.cntfd = 0;
  w.totfd = 0;
  w.ixfd = 0;
  w.fd1 = w.fd2 = w.fd3 = w.fd4 = w.fd5 = 0;
  w.fd = 0;
  w.ffp = 0;
  w.dps = 0;
  w.ffs = 0;
  w.fflv = 0;
  w.ffin = 0;
  w.ffq = 0;
  w.ffbd = 0;
  w.ffap = 0;
  w.fftp = 0;
  w.rc0 = w.rs0 = w.rc1 = w.rs1 = 0;
  w.dt = 0;
  w.da = 0;
  w.rt = 0;
  w.ra = 0;
  w.tsa = 0;
  w.dsp = 0;
  w.sdsp = 0;
  w.sdt = 0;
  w.idpt = 0;
  w.ndsp = 0;
  w.pflag = 0;
  w.ptof = 0;
  w.lsta = 0;
  w.pdt = 0;
  w.pda = 0;
  w.dtoff = 0;
  w.degrade = 0;
  w.modoff = 0;
  w.bdtime = 0;
  w.rul = 0;
  w.soh = 0;
  w.ph = 0;
  w.bd = 0;
  w.eol = 0;
  const double T = w.tst != 0 ? w.tst : w.PITTFF;
  // The baseline calibration survives a start: a restarted node goes on
  // calibrating from the count it had reached.
  if (w.cntfdc >= 1) {
    w.fdc = w.fdctot / w.cntfdc;
  } else {
    w.cntfdc = 0;
    w.fdctot = 0;
  }
  w.fdnom = w.FDZ != 0 ? w.FDZ : w.fdc;
  w.t0 = 0;
  if (w.tst == 0) w.tst = T;
  w.PLSTAT = 1;
  io.FDNOM = io.FD = io.FFP = io.DPS = io.FFS = 0;  // FFIN keeps its value
  io.RUL = io.PH = io.SOH = io.BD = io.EOL = 0;
  io.RC0 = io.RC1 = io.RS0 = io.RS1 = 0;
}

void Engine::OBISMOD() {
  const double T = w.tst;
  if (w.t1 > 0) {
    // The workspace already holds a (possibly fitted) model: keep it.
    w.tst = (w.t1 + w.t2) + w.t3;
    return;
  }
  if (w.PIFFSMOD < FFSCVX || w.PIFFSMOD > FFSM6) {
    OBSETRC(kRcSevere, ABNORME + 4);
    return;
  }
  const ModelRow& row = kModelTable[w.PIFFSMOD - 1];
  w.t1 = T * row.ft1;
  w.t2 = T * row.ft2;
  w.t3 = T * row.ft3;
  w.a1 = row.a1;
  w.a2 = row.a2;
  w.a3 = row.a3;
}

}  // namespace olbek::engine
