// Prognosis: rule selection for the level of the pair, fitting of the
// three-segment signature model (new fit, move to the next segment, segment
// duration update) and the prognostic outputs RUL, PH, SOH, BD and EOL.
#include <cmath>

#include "engine/engine.h"

namespace olbek::engine {

void Engine::OBPRGP() {
  da = FFIN;
  dt = DT;
  if (degrade == 1 && da < 0) {
    // The declared degradation has reversed: re-arm the node. The fitted
    // model durations survive the state initialisation.
    OBISAPI();
    OBISMOD();
    // The state initialisation cleared dt and da: the pair comes from DT, FFIN.
    RestartPrognosis(DT, FFIN);
    bdtime = 0;
    RUL = rul;
    PH = ptof;
    SOH = soh;
    BD = bdtime;
    EOL = eol;
    return;
  }
  ATTFRULE();
  ATTFINFO();
}

void Engine::ATTFRULE() {
  if (dtoff > 0) {
    // Once a degradation start is known, codes raised earlier in the pair go.
    RC0 = 0;
    RC1 = 0;
    RS0 = 0;
    RS1 = 0;
  }
  if (pflag == 3) return;
  if (da <= 0 || da >= 100) {
    ATTFHILO();
    return;
  }
  const int p = pflag;
  ATTFCNST();
  ATTFLDSP();
  ATTFDDSP();
  tst = (t1 + t2) + t3;
  // The first onset of a degradation after a healthy state.
  if (bd == 0 && pflag == 1 && p < 0) {
    degrade = 1;
    bd = dt;
  }
}

void Engine::ATTFHILO() {
  if (da > 0) {
    // Functional failure: the level has reached 100.
    if (pflag == 1 || pflag == 2) {
      pflag = 3;
      if (rul > 0) {
        // Failure at the predicted time pdt + rul when that is not later
        // than dt, else midway between the previous pair and this one.
        double x = (pdt - dt) + rul;
        if (x > 0) x = (pdt - dt) / 2;
        rul = x;
      }
    } else {
      rul = 0;
    }
    return;
  }
  // Healthy: restart the prognosis; bd, dsp, idpt and the model stay.
  RestartPrognosis(dt, da);
}

// One of the two restarts of the prognosis (the re-arm and a healthy level):
// no degradation under prognosis from time t on, at the given level.
void Engine::RestartPrognosis(double t, double level) {
  pflag = -1;
  rul = tst;
  soh = 100;
  ptof = tst;
  pdt = t;
  sdt = t;
  sdsp = -1;
  pda = level;
  modoff = 0;
  dtoff = 0;
  degrade = 0;
}

void Engine::ATTFCNST() {
  // After a fit, a drop of more than 10 % below pda to a level of at least 1
  // does not count as degradation time.
  if (idpt > 0 && da <= pda && da >= 1 && (pda - da) / pda > 0.1) {
    modoff = (modoff + dt) - pdt;
    const double step = dt - pdt;
    pdt = pdt + step;
    sdt = sdt + step;
  }
}

void Engine::ATTFLDSP() {
  ra = da;
  if (da <= a1) {
    ndsp = 1;
  } else if (da <= a1 + a2) {
    ndsp = 2;
  } else {
    ndsp = 3;
    if (sdsp != 3) pflag = 0;  // the level has entered the last segment
  }
}

void Engine::ATTFDDSP() {
  const int p = dsp;
  sdsp = dsp;
  dsp = ndsp;
  if (ndsp == p) {
    ATTFCDSP();
  } else if (p == -1 || p == 0 || ndsp < p) {
    ATTFNDSP();
  } else if (ndsp == p + 1) {
    ATTFMDSP();
  } else {
    ATTFNDSP();  // a segment was skipped
  }
}

void Engine::ATTFNDSP() {
  if (idpt == 0 || dtoff == 0) FitDurations();
  PlaceLevel();
  pflag = 1;
  sdt = dt;
}

void Engine::FitDurations() {
  const double dT = dt - pdt;  // time since the previous pair
  const double dA = da - pda;  // rise since the last restart of the prognosis
  // Time the level needed to rise from 0 to da at the observed rate.
  const double k = dA > 0 ? (dT / dA) * da : 0;
  dtoff = dt - k;
  bdtime = dt;
  modoff = dtoff;
  tst = (t1 + t2) + t3;
  double T1 = t1, T2 = t2, T3 = t3;
  if (dA != 0) {
    T1 = (dT / dA) * a1;
    T2 = (T1 / t1) * t2;
    T3 = (T1 / t1) * t3;
  }
  const bool linear = PIFFSMOD == FFSLIN;
  const double c1 = 1.1;
  const double c2 = linear ? 1.1 : 1.05;
  const double c3 = linear ? 1.1 : 1.025;
  // The further the signature has risen, the more the observed rate counts.
  double w;
  if (da <= a1) {
    w = linear ? (da * 0.48) / a1 : (da * 0.45) / a1;
  } else if (da <= a1 + a2) {
    w = linear ? (da * 0.49) / (a1 + a2) : (da * 0.5) / (a1 + a2);
  } else {
    w = linear ? (da * 0.5) / 100 : (da * 0.55) / 100;
  }
  // Capped from above only: a fast degradation is not bounded.
  if (T1 > t1 * c1) T1 = t1 * c1;
  if (T2 > t2 * c2) T2 = t2 * c2;
  if (T3 > t3 * c3) T3 = t3 * c3;
  const double i1 = (T1 - t1) * w;
  const double i2 = (T2 - t2) * w;
  const double i3 = (T3 - t3) * w;
  t1 = t1 + i1;
  t2 = t2 + i2;
  t3 = t3 + i3;
  idpt = 1;
}

void Engine::PlaceLevel() {
  switch (ndsp) {
    case 1:
      if (da == a1) {
        rt = t1;
        ra = a1;
        rul = t2 + t3;
        dsp = 2;
        idpt = 1;
      } else {
        ra = da;
        rt = (ra / a1) * t1;
        rul = ((t1 - rt) + t2) + t3;
      }
      break;
    case 2:
      if (da == a1 + a2) {
        rt = t2;
        ra = a2;
        rul = t3;
      } else {
        ra = da - a1;
        rt = (ra / a2) * t2;
        rul = (t2 - rt) + t3;
      }
      break;
    case 3:
      if (da == tsa) {
        rt = t3;
        ra = a3;
        rul = 0;
      } else {
        ra = da - (a1 + a2);
        rt = (ra / a3) * t3;
        rul = t3 - rt;
      }
      break;
    default:
      break;
  }
}

void Engine::ATTFMDSP() {
  if (ndsp == 2) {
    const double e = dt - sdt;       // time since the last update of the segment
    const double x = ra - a1;        // amount of the level inside segment 2
    const double y = (t2 * x) / a2;  // model time spent in segment 2
    t1 = rt - (e - y);
    rt = y;
    ra = x;
    sdsp = 2;
    sdt = dt;
    ATTFCDSP();
  } else if (ndsp == 3) {
    const double e = dt - sdt;
    const double x = ra - (a1 + a2);
    const double y = (t2 * x) / a2;  // with segment 2's duration and rise
    t2 = t2 - (e - y);
    rt = y;
    ra = x;
    sdsp = 3;
    sdt = dt;
    ATTFCDSP();
  } else {
    OBSETRC(kRcSevere, ABNORME + 10);
  }
}

void Engine::ATTFCDSP() {
  double e = dt - sdt;
  if (e < 0) e = 0;
  drt = rt + e;
  switch (dsp) {
    case 1:
      sa = a1;
      st = t1;
      dra = da;
      break;
    case 2:
      sa = a2;
      st = t2;
      dra = da - a1;
      break;
    case 3:
      sa = a3;
      st = t3;
      dra = da - (a1 + a2);
      break;
    default:
      break;
  }
  ra = dra;
  sdt = dt;
  rt = drt;
  ATTFSIGM();
}

void Engine::ATTFSIGM() {
  // Segment rise A and the amount L the previous level had inside it.
  double A;
  double L;
  if (dsp == 2) {
    A = a2;
    L = lsta - a1;
  } else if (dsp == 3) {
    A = a3;
    L = (lsta - a1) - a2;
  } else {
    A = a1;
    L = lsta;
  }
  if (L < 0) L = 0;  // the previous level lay in an earlier segment
  const double q = L == 0 ? 0 : (L - dra) / L;
  if (q > 0.05 && dra > 0.8) {
    // The amount fell by more than 5 %: accept only a quarter of the fall and
    // move the model clock back.
    dra = L - (L - dra) * 0.25;
    if (dra > A) dra = A;
    double p = (st / sa) * dra;
    if (p > drt * 0.92) p = drt * 0.92;
    modoff = modoff - (drt - p);
    drt = p;
    rt = drt;
  } else {
    const double p = (st / sa) * dra;
    double m;
    switch (dsp) {
      case 1:
        m = 4.0;
        break;
      case 2:
        m = 2.5;
        break;
      case 3:
        m = 1.05;
        break;
      default:
        m = 1;
        break;
    }
    // The time in the segment may not exceed m times the model time for the
    // observed amount.
    if (drt > m * p) {
      drt = drt - (drt - m * p);
      rt = drt;
    }
  }
  if (drt < 0) {
    OBSETRC(kRcSevere, ABNORME + 12);
    return;
  }
  const double D = dra == 0 ? 0 : (drt / dra) * sa;  // implied duration
  double h = D - st;
  double f;
  if (idpt <= 4) {
    f = 2.5;
  } else if (idpt >= 5 && idpt <= 14) {
    f = 1.75;
  } else if (idpt >= 15 && idpt <= 24) {
    f = 0.5;
  } else if (PIFFSMOD == FFSLIN && dsp == 1) {
    f = 0.225;
  } else if (PIFFSMOD == FFSLIN && dsp == 2) {
    f = 0.125;
  } else if (PIFFSMOD == FFSLIN && dsp == 3) {
    f = 0.1;
  } else {
    f = 0.25;
  }
  const double tol = 0.15 * f;
  const double r = std::fabs(h / st);
  const double g = std::fabs(da - lsta) / 100;  // level step, a fraction
  if (r > tol) LimitChange(g, &h);
  st = st + h;
  WriteBackDuration();
  tst = (t1 + t2) + t3;
  ndsp = -1;
  lsta = da;
  if (idpt <= 29) idpt = idpt + 1;
}

void Engine::LimitChange(double g, double* h) const {
  // Each bound is (g x factor) x st: the duration the level step stands for.
  const bool linear = PIFFSMOD == FFSLIN;
  double& c = *h;
  switch (dsp) {
    case 1:
      if (c < 0) {
        if ((g * -5.0) * st > c) c = (g * -5.0) * st;
      } else if (0.75 * c <= (g * 8.5) * st) {
        c = 0.75 * c;
      } else {
        c = (g * 8.5) * st;
      }
      break;
    case 2:
      if (linear) {
        if (c < 0) {
          if ((g * -2.0) * st > c) c = (g * -2.0) * st;
        } else if (c > st * g) {
          c = st * g;
        }
      } else {
        if (c < 0) {
          if ((g * -3.0) * st > c) c = (g * -3.0) * st;
        } else if (c > (g * 1.5) * st) {
          c = (g * 1.5) * st;
        }
      }
      break;
    case 3:
      if (linear) {
        if (c < 0) {
          if ((g * -1.15) * st > c) c = (g * -1.15) * st;
        } else if (c > (g * 0.2) * st) {
          c = (g * 0.2) * st;
        } else {
          c = c * 0.9;
        }
      } else {
        if (c < 0) {
          if ((g * -2.0) * st > c) c = (g * -2.0) * st;
        } else if (c > (g * 0.25) * st) {
          c = (g * 0.25) * st;
        }
      }
      break;
    default:
      c = 0;
      break;
  }
}

void Engine::WriteBackDuration() {
  const bool linear = PIFFSMOD == FFSLIN;
  switch (ndsp) {
    case 1: {
      // The linear model stretches the later segments by the same ratio; the
      // others follow only 95 % and 90 % of the relative change.
      const double q1 = st / t1;
      const double u = 1 - q1;
      const double f2 = linear ? q1 : 1 - u * 0.95;
      const double f3 = linear ? q1 : 1 - u * 0.9;
      t1 = st;
      t2 = t2 * f2;
      t3 = t3 * f3;
      rul = ((t1 - drt) + t2) + t3;
      break;
    }
    case 2: {
      const double q2 = st / t2;
      const double u = 1 - q2;
      const double f3 = linear ? 1 - u * 0.95 : 1 - u * 0.8;
      t2 = st;
      t3 = t3 * f3;
      rul = (t2 - drt) + t3;
      break;
    }
    case 3:
      t3 = st;
      // Segment overrun while the level is still below the segment's end.
      if (t3 - drt < 0 && sa > dra) t3 = t3 * ((100 - da) / 100 + 1);
      rul = t3 - drt;
      break;
    default:
      break;
  }
}

void Engine::ATTFINFO() {
  pdt = dt;
  if (rul > 0) {
    if (soh == 100) {
      ptof = tst > 0 ? tst : PITTFF;
    } else {
      ptof = (dt - dtoff) + rul;
    }
    double s = (rul / ptof) * 100;  // share of the predicted time still ahead
    if (PIFFSMOD == FFSLIN && dsp == 1 && idpt <= 29) {
      // Early in segment 1 of the linear model the previous soh damps s.
      if (idpt <= 9) {
        s = ((soh + soh) + s) / 3;
      } else if (idpt >= 10 && idpt <= 19) {
        s = (soh + s) / 2;
      } else {
        s = ((s + s) + soh) / 3;
      }
    }
    soh = s;
  } else {
    soh = 0;
    if (eol == 0) eol = ptof + bd;
    if (eol < 0) eol = dt;
  }
  RUL = rul;  // before the clearing below: a failure reports its negative rul
  if (rul <= 0) {
    if (pflag != 3) {
      pflag = 3;
      eol = dt;
    }
    rul = 0;
    soh = 0;
  }
  PH = soh >= 100 ? rul : ptof;
  SOH = soh;
  BD = bdtime;
  EOL = eol;
}

}  // namespace olbek::engine
