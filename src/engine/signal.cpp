// Feature signal processing: the raw feature becomes the smoothed feature, the
// baseline, the failure progress, the shaped signature and the adjusted
// signature FFIN (0 healthy, 100 functional failure) that the prognosis takes.
#include <cmath>

#include "engine/engine.h"

namespace olbek::engine {

void Engine::OBSIGP() {
  OBSPCFD();
  OBSPFDZ();
  OBSPFFP();
  OBSPDPS();
  OBSPFFS();
  OBSPAFFS();
  fdnom = FDZ != 0 ? FDZ : fdc;
  FDNOM = fdnom;
  FD = fd;
  FFP = ffp;
  DPS = dps;
  FFS = ffs1;
  FFIN = ffin;
}

void Engine::OBSPCFD() {
  if (FDPTS == 0) FDPTS = 1;
  if (FDPTS > 5) FDPTS = 5;
  if (cntfd < FDPTS) cntfd = cntfd + 1;
  ixfd = ixfd + 1;
  if (ixfd > FDPTS) ixfd = 1;
  // The count is raised before the full-ring test, so the pair that fills the
  // ring already removes its slot's content (0 after the state initialisation).
  double removed = 0;
  double* slot = nullptr;
  switch (ixfd) {
    case 1:
      slot = &fd1;
      break;
    case 2:
      slot = &fd2;
      break;
    case 3:
      slot = &fd3;
      break;
    case 4:
      slot = &fd4;
      break;
    case 5:
      slot = &fd5;
      break;
    default:
      break;
  }
  if (slot != nullptr) {
    if (cntfd == FDPTS) removed = *slot;
    *slot = DA;
  }
  totfd = (totfd - removed) + DA;
  fd = totfd / cntfd;
  FD = fd;
}

void Engine::OBSPFDZ() {
  if (FDCPTS < 2) {
    fdc = FDC;
    return;
  }
  // One conditioned value per pair: the baseline is the running mean of the
  // first FDCPTS values of fd, then frozen for good.
  if (cntfdc < FDCPTS) {
    cntfdc = cntfdc + 1;
    fdctot = fdctot + fd;
    fdc = fdctot / cntfdc;
  }
}

void Engine::OBSPFFP() {
  // fdnom is the previous call's value, so while the baseline is still being
  // averaged the divisor lags one pair behind the numerator.
  if (fdnom == 0) fdnom = fdc;
  ffp = (fd - fdc * (FDNM / 100 + 1)) / fdnom;
  fflv = FFPFAIL / 100;
  FFP = ffp;
}

namespace {

// x raised to the power e, bit for bit as std::pow gives it. A power of 1 of
// a number is the number itself (pow is exact there), which spares the library
// call for the usual shape divisor FDNV 1. A NaN goes to pow, which clears its
// sign: the default NaN of x86 arithmetic is negative and must print as "nan".
double Power(double x, double e) { return e == 1 && !std::isnan(x) ? x : std::pow(x, e); }

}  // namespace

void Engine::OBSPDPS() {
  const double e = 1 / FDNV;
  if (ffp < 0) {
    dps = 0;
  } else {
    dps = Power(ffp, e);
  }
  fflv = Power(fflv, e);
  DPS = dps;
}

void Engine::OBSPFFS() {
  ffs1 = (dps * 100) / fflv;
  FFS = ffs1;
}

void Engine::OBSPAFFS() {
  ffin = ffs1;
  if (PIFFSMOD != FFSLIN) {
    FFIN = ffin;
    return;
  }
  if (ffs1 <= 0) {
    ffq = 0;
    ffbd = -1;
    FFIN = ffin;
    return;
  }
  switch (ffq) {
    case 0:  // the signature starts to rise now
      ffq = 1;
      ffbd = DT;
      break;
    case 1:  // the start is placed half an interval further back
      ffq = 2;
      ffbd = ffbd - (DT - ffbd) / 2;
      fftp = DT;
      break;
    case 2:
      ffq = 3;
      ffap = ffs1;
      fftp = DT;
      break;
    default:
      break;
  }
  double limit;
  double factor;
  if (ffs1 < 20) {
    limit = 0.15;
    factor = 0.95;
  } else if (ffs1 >= 20 && ffs1 < 50) {
    limit = 0.25;
    factor = 0.85;
  } else {
    limit = 0.5;
    factor = 0;
  }
  // Deviation of the line from (ffbd, 0) through (fftp, ffap), taken at DT.
  double d = (ffap / (fftp - ffbd)) * (DT - ffbd) - ffs1;
  if (d > 3) d = 0;  // a trend far above the signature is dropped
  if (d >= 0 && d > limit) d = factor * limit;
  if (d < 0 && d < -limit) d = (factor * -0.8) * limit;
  ffin = ffs1 + d;
  ffap = ffin;
  fftp = DT;
  FFIN = ffin;
}

}  // namespace olbek::engine
