// Engine entry and parameter validation: OLBEK22 loads a node's workspace,
// validates and initialises a new node, runs signal processing and prognosis,
// and stores the workspace, the outputs and the codes.
#include "engine/engine.h"

namespace olbek::engine {

int Engine::OLBEK22(const AW& aw, const IOB& iob, AW* out_aw, IOB* out_iob) {
  Load(aw);
  DT = iob.DT;
  DA = iob.DA;
  OBINIP();
  if (RC0 > 4) {
    // A refused call hands back only its codes; the workspace and the outputs
    // of the previous call stay as the caller has them.
    out_iob->RC0 = RC0;
    out_iob->RC1 = RC1;
    out_iob->RS0 = RS0;
    out_iob->RS1 = RS1;
    return RC0;
  }
  OBSIGP();
  if (RC0 <= 7) OBPRGP();
  Store(out_aw);
  out_iob->DT = DT;
  out_iob->DA = DA;
  out_iob->FDNOM = FDNOM;
  out_iob->FD = FD;
  out_iob->FFP = FFP;
  out_iob->DPS = DPS;
  out_iob->FFS = FFS;
  out_iob->FFIN = FFIN;
  out_iob->RUL = RUL;
  out_iob->PH = PH;
  out_iob->SOH = SOH;
  out_iob->BD = BD;
  out_iob->EOL = EOL;
  out_iob->RC0 = RC0;
  out_iob->RC1 = RC1;
  out_iob->RS0 = RS0;
  out_iob->RS1 = RS1;
  return RC0;
}

void Engine::Load(const AW& aw) {
  PLSTAT = aw.PLSTAT;
  FDC = aw.FDC;
  FDZ = aw.FDZ;
  FDNM = aw.FDNM;
  FDCPTS = aw.FDCPTS;
  FFPFAIL = aw.FFPFAIL;
  FDNV = aw.FDNV;
  FDPTS = aw.FDPTS;
  PITTFF = aw.PITTFF;
  PIFFSMOD = aw.PIFFSMOD;
  cntfdc = aw.cntfdc;
  fdctot = aw.fdctot;
  fdc = aw.fdc;
  cntfd = aw.cntfd;
  totfd = aw.totfd;
  ixfd = aw.ixfd;
  fd1 = aw.fd1;
  fd2 = aw.fd2;
  fd3 = aw.fd3;
  fd4 = aw.fd4;
  fd5 = aw.fd5;
  fdnom = aw.fdnom;
  fd = aw.fd;
  ffp = aw.ffp;
  dps = aw.dps;
  fflv = aw.fflv;
  ffs1 = aw.ffs;
  ffin = aw.ffin;
  ffq = aw.ffq;
  ffbd = aw.ffbd;
  ffap = aw.ffap;
  fftp = aw.fftp;
  rc0 = aw.rc0;
  rs0 = aw.rs0;
  rc1 = aw.rc1;
  rs1 = aw.rs1;
  t0 = aw.t0;
  t1 = aw.t1;
  t2 = aw.t2;
  t3 = aw.t3;
  a1 = aw.a1;
  a2 = aw.a2;
  a3 = aw.a3;
  dt = aw.dt;
  da = aw.da;
  rt = aw.rt;
  ra = aw.ra;
  dra = aw.dra;
  drt = aw.drt;
  st = aw.st;
  sa = aw.sa;
  tst = aw.tst;
  tsa = aw.tsa;
  dsp = aw.dsp;
  sdsp = aw.sdsp;
  sdt = aw.sdt;
  idpt = aw.idpt;
  ndsp = aw.ndsp;
  pflag = aw.pflag;
  ptof = aw.ptof;
  lsta = aw.lsta;
  pdt = aw.pdt;
  pda = aw.pda;
  dtoff = aw.dtoff;
  degrade = aw.degrade;
  modoff = aw.modoff;
  bdtime = aw.bdtime;
  rul = aw.rul;
  soh = aw.soh;
  ph = aw.ph;
  bd = aw.bd;
  eol = aw.eol;
}

void Engine::Store(AW* aw) const {
  aw->PLSTAT = PLSTAT;
  aw->FDC = FDC;
  aw->FDZ = FDZ;
  aw->FDNM = FDNM;
  aw->FDCPTS = FDCPTS;
  aw->FFPFAIL = FFPFAIL;
  aw->FDNV = FDNV;
  aw->FDPTS = FDPTS;
  aw->PITTFF = PITTFF;
  aw->PIFFSMOD = PIFFSMOD;
  aw->cntfdc = cntfdc;
  aw->fdctot = fdctot;
  aw->fdc = fdc;
  aw->cntfd = cntfd;
  aw->totfd = totfd;
  aw->ixfd = ixfd;
  aw->fd1 = fd1;
  aw->fd2 = fd2;
  aw->fd3 = fd3;
  aw->fd4 = fd4;
  aw->fd5 = fd5;
  aw->fdnom = fdnom;
  aw->fd = fd;
  aw->ffp = ffp;
  aw->dps = dps;
  aw->fflv = fflv;
  aw->ffs = ffs1;
  aw->ffin = ffin;
  aw->ffq = ffq;
  aw->ffbd = ffbd;
  aw->ffap = ffap;
  aw->fftp = fftp;
  aw->rc0 = rc0;
  aw->rs0 = rs0;
  aw->rc1 = rc1;
  aw->rs1 = rs1;
  aw->t0 = t0;
  aw->t1 = t1;
  aw->t2 = t2;
  aw->t3 = t3;
  aw->a1 = a1;
  aw->a2 = a2;
  aw->a3 = a3;
  aw->dt = dt;
  aw->da = da;
  aw->rt = rt;
  aw->ra = ra;
  aw->dra = dra;
  aw->drt = drt;
  aw->st = st;
  aw->sa = sa;
  aw->tst = tst;
  aw->tsa = tsa;
  aw->dsp = dsp;
  aw->sdsp = sdsp;
  aw->sdt = sdt;
  aw->idpt = idpt;
  aw->ndsp = ndsp;
  aw->pflag = pflag;
  aw->ptof = ptof;
  aw->lsta = lsta;
  aw->pdt = pdt;
  aw->pda = pda;
  aw->dtoff = dtoff;
  aw->degrade = degrade;
  aw->modoff = modoff;
  aw->bdtime = bdtime;
  aw->rul = rul;
  aw->soh = soh;
  aw->ph = ph;
  aw->bd = bd;
  aw->eol = eol;
}

void Engine::OBSETRC(int rc, int rs) {
  // An equal return code keeps the earlier reason: RS0 is the first reason
  // raised at the highest severity.
  if (RC0 < rc) {
    RC0 = rc;
    RS0 = rs;
  }
  if (RC1 == 0) {
    RC1 = rc;
    RS1 = rs;
  }
}

void Engine::OBINIP() {
  RC0 = 0;
  RC1 = 0;
  RS0 = 0;
  RS1 = 0;
  if (PLSTAT != 0 && PLSTAT != 1) {
    OBSETRC(kRcRefused, PLSTATSE);
    return;
  }
  if (PLSTAT == 1) return;
  OBIXAPI();
  if (RC0 <= 4) {
    OBISAPI();
    OBISMOD();
  }
}

void Engine::OBIXAPI() {
  // Each test sees the repairs of the earlier ones, so one parameter can be
  // repaired twice (FDCPTS -30 becomes 30, then 10).
  if (FDNM < 0 || FDNM > 25) {
    FDNM = 5.0;
    OBSETRC(kRcWarning, FDNME);
  }
  if (FDC < 0) {
    FDC = -FDC;
    OBSETRC(kRcWarning, FDCE);
  }
  if (FDZ < 0) {
    FDZ = -FDZ;
    OBSETRC(kRcWarning, FDZE);
  }
  if (FDCPTS < 0) {
    FDCPTS = -FDCPTS;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (FDCPTS > 25) {
    FDCPTS = 10;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (FDPTS < 0) {
    FDPTS = -FDPTS;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (FDPTS > 5) {
    FDPTS = 5;
    OBSETRC(kRcWarning, FDCPTSE);
  }
  if (FFPFAIL < 0) {
    FFPFAIL = -FFPFAIL;
    OBSETRC(kRcWarning, FFPFAILE);
  }
  if (FFPFAIL == 0) {
    FFPFAIL = 60.0;
    OBSETRC(kRcWarning, FFPFAILE);
  }
  if (FDNV < 0) {
    FDNV = -FDNV;
    OBSETRC(kRcWarning, FDNVE);
  }
  if (FDNV == 0) {
    FDNV = 1.0;
    OBSETRC(kRcWarning, FDNVE);
  }
  if (PITTFF <= 0) {
    PITTFF = 200.0;
    OBSETRC(kRcWarning, PITTFFE);
  }
  if (PIFFSMOD < FFSCVX || PIFFSMOD > FFSM6) {
    PIFFSMOD = FFSLIN;
    OBSETRC(kRcWarning, PIFFSMODE);
  }
}

void Engine::OBISAPI() {
  cntfd = 0;
  totfd = 0;
  ixfd = 0;
  fd1 = fd2 = fd3 = fd4 = fd5 = 0;
  fd = 0;
  ffp = 0;
  dps = 0;
  ffs1 = 0;
  fflv = 0;
  ffin = 0;
  ffq = 0;
  ffbd = 0;
  ffap = 0;
  fftp = 0;
  rc0 = rs0 = rc1 = rs1 = 0;
  dt = 0;
  da = 0;
  rt = 0;
  ra = 0;
  tsa = 0;
  dsp = 0;
  sdsp = 0;
  sdt = 0;
  idpt = 0;
  ndsp = 0;
  pflag = 0;
  ptof = 0;
  lsta = 0;
  pdt = 0;
  pda = 0;
  dtoff = 0;
  degrade = 0;
  modoff = 0;
  bdtime = 0;
  rul = 0;
  soh = 0;
  ph = 0;
  bd = 0;
  eol = 0;
  const double T = tst != 0 ? tst : PITTFF;
  // The baseline calibration survives a start: a restarted node goes on
  // calibrating from the count it had reached.
  if (cntfdc >= 1) {
    fdc = fdctot / cntfdc;
  } else {
    cntfdc = 0;
    fdctot = 0;
  }
  fdnom = FDZ != 0 ? FDZ : fdc;
  t0 = 0;
  if (tst == 0) tst = T;
  PLSTAT = 1;
  FDNOM = FD = FFP = DPS = FFS = 0;  // FFIN keeps its value
  RUL = PH = SOH = BD = EOL = 0;
  RC0 = RC1 = RS0 = RS1 = 0;
}

void Engine::OBISMOD() {
  const double T = tst;
  if (t1 > 0) {
    // The workspace already holds a (possibly fitted) model: keep it.
    tst = (t1 + t2) + t3;
    return;
  }
  if (PIFFSMOD < FFSCVX || PIFFSMOD > FFSM6) {
    OBSETRC(kRcSevere, ABNORME + 4);
    return;
  }
  const ModelRow& row = kModelTable[PIFFSMOD - 1];
  t1 = T * row.ft1;
  t2 = T * row.ft2;
  t3 = T * row.ft3;
  a1 = row.a1;
  a2 = row.a2;
  a3 = row.a3;
}

}  // namespace olbek::engine
