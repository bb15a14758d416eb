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
  w.fdnom = w.FDZ != 0 ? w.FDZ : w.fdc;
  io.FDNOM = w.fdnom;
  io.FD = w.fd;
  io.FFP = w.ffp;
  io.DPS = w.dps;
  io.FFS = w.ffs;
  io.FFIN = w.ffin;
}

void Engine::OBSPCFD() {
  if (w.FDPTS == 0) w.FDPTS = 1;
  if (w.FDPTS > 5) w.FDPTS = 5;
  if (w.cntfd < w.FDPTS) w.cntfd = w.cntfd + 1;
  w.ixfd = w.ixfd + 1;
  if (w.ixfd > w.FDPTS) w.ixfd = 1;
  // The count is raised before the full-ring test, so the pair that fills the
  // ring already removes its slot's content (0 after the state initialisation).
  double removed = 0;
  double* slot = nullptr;
  switch (w.ixfd) {
    case 1:
      slot = &w.fd1;
      break;
    case 2:
      slot = &w.fd2;
      break;
    case 3:
      slot = &w.fd3;
      break;
    case 4:
      slot = &w.fd4;
      break;
    case 5:
      slot = &w.fd5;
      break;
    default:
      break;
  }
  if (slot != nullptr) {
    if (w.cntfd == w.FDPTS) removed = *slot;
    *slot = io.DA;
  }
  w.totfd = (w.totfd - removed) + io.DA;
  w.fd = w.totfd / w.cntfd;
  io.FD = w.fd;
}

void Engine::OBSPFDZ() {
  if (w.FDCPTS < 2) {
    w.fdc = w.FDC;
    return;
  }
  // One conditioned value per pair: the baseline is the running mean of the
  // first FDCPTS values of fd, then frozen for good.
  if (w.cntfdc < w.FDCPTS) {
    w.cntfdc = w.cntfdc + 1;
    w.fdctot = w.fdctot + w.fd;
    w.fdc = w.fdctot / w.cntfdc;
  }
}

void Engine::OBSPFFP() {
  // fdnom is the previous call's value, so while the baseline is still being
  // averaged the divisor lags one pair behind the numerator.
  if (w.fdnom == 0) w.fdnom = w.fdc;
  w.ffp = (w.fd - w.fdc * (w.FDNM / 100 + 1)) / w.fdnom;
  w.fflv = w.FFPFAIL / 100;
  io.FFP = w.ffp;
}

namespace {

// x raised to the power e, bit for bit as std::pow gives it. A power of 1 of
// a number is the number itself (pow is exact there), which spares the library
// call for the usual shape divisor FDNV 1. A NaN goes to pow, which clears its
// sign: the default NaN of x86 arithmetic is negative and must print as "nan".
double Power(double x, double e) { return e == 1 && !std::isnan(x) ? x : std::pow(x, e); }

}  // namespace

void Engine::OBSPDPS() {
  const double e = 1 / w.FDNV;
  if (w.ffp < 0) {
    w.dps = 0;
  } else {
    w.dps = Power(w.ffp, e);
  }
  w.fflv = Power(w.fflv, e);
  io.DPS = w.dps;
}

void Engine::OBSPFFS() {
  w.ffs = (w.dps * 100) / w.fflv;
  io.FFS = w.ffs;
}

void Engine::OBSPAFFS() {
  w.ffin = w.ffs;
  if (w.PIFFSMOD != FFSLIN) {
    io.FFIN = w.ffin;
    return;
  }
  if (w.ffs <= 0) {
    w.ffq = 0;
    w.ffbd = -1;
    io.FFIN = w.ffin;
    return;
  }
  switch (w.ffq) {
    case 0:  // the signature starts to rise now
      w.ffq = 1;
      w.ffbd = io.DT;
      break;
    case 1:  // the start is placed half an interval further back
      w.ffq = 2;
      w.ffbd = w.ffbd - (io.DT - w.ffbd) / 2;
      w.fftp = io.DT;
      break;
    case 2:
      w.ffq = 3;
      w.ffap = w.ffs;
      w.fftp = io.DT;
      break;
    default:
      break;
  }
  double limit;
  double factor;
  if (w.ffs < 20) {
    limit = 0.15;
    factor = 0.95;
  } else if (w.ffs >= 20 && w.ffs < 50) {
    limit = 0.25;
    factor = 0.85;
  } else {
    limit = 0.5;
    factor = 0;
  }
  // Deviation of the line from (ffbd, 0) through (fftp, ffap), taken at DT.
  double d = (w.ffap / (w.fftp - w.ffbd)) * (io.DT - w.ffbd) - w.ffs;
  if (d > 3) d = 0;  // a trend far above the signature is dropped
  if (d >= 0 && d > limit) d = factor * limit;
  if (d < 0 && d < -limit) d = (factor * -0.8) * limit;
  w.ffin = w.ffs + d;
  w.ffap = w.ffin;
  w.fftp = io.DT;
  io.FFIN = w.ffin;
}

}  // namespace olbek::engine
