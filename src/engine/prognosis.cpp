// Prognosis: rule selection for the level of the pair, fitting of the
// three-segment signature model (new fit, move to the next segment, segment
// duration update) and the prognostic outputs RUL, PH, SOH, BD and EOL.
#include <cmath>

#include "engine/engine.h"

namespace olbek::engine {

void Engine::OBPRGP() {
  w.da = io.FFIN;
  w.dt = io.DT;
  if (w.degrade == 1 && w.da < 0) {
    // The declared degradation has reversed: re-arm the node. The fitted
    // model durations survive the state initialisation.
    OBISAPI();
    OBISMOD();
    // The state initialisation cleared dt and da: the pair comes from DT, FFIN.
    RestartPrognosis(io.DT, io.FFIN);
    w.bdtime = 0;
    io.RUL = w.rul;
    io.PH = w.ptof;
    io.SOH = w.soh;
    io.BD = w.bdtime;
    io.EOL = w.eol;
    return;
  }
  ATTFRULE();
  ATTFINFO();
}

void Engine::ATTFRULE() {
  if (w.dtoff > 0) {
    // Once a degradation start is known, codes raised earlier in the pair go.
    io.RC0 = 0;
    io.RC1 = 0;
    io.RS0 = 0;
    io.RS1 = 0;
  }
  if (w.pflag == 3) return;
  if (w.da <= 0 || w.da >= 100) {
    ATTFHILO();
    return;
  }
  const int p = w.pflag;
  ATTFCNST();
  ATTFLDSP();
  ATTFDDSP();
  w.tst = (w.t1 + w.t2) + w.t3;
  // The first onset of a degradation after a healthy state.
  if (w.bd == 0 && w.pflag == 1 && p < 0) {
    w.degrade = 1;
    w.bd = w.dt;
  }
}

void Engine::ATTFHILO() {
  if (w.da > 0) {
    // Functional failure: the level has reached 100.
    if (w.pflag == 1 || w.pflag == 2) {
      w.pflag = 3;
      if (w.rul > 0) {
        // Failure at the predicted time pdt + rul when that is not later
        // than dt, else midway between the previous pair and this one.
        double x = (w.pdt - w.dt) + w.rul;
        if (x > 0) x = (w.pdt - w.dt) / 2;
        w.rul = x;
      }
    } else {
      w.rul = 0;
    }
    return;
  }
  // Healthy: restart the prognosis; bd, dsp, idpt and the model stay.
  RestartPrognosis(w.dt, w.da);
}

// One of the two restarts of the prognosis (the re-arm and a healthy level):
// no degradation under prognosis from time t on, at the given level.
void Engine::RestartPrognosis(double t, double level) {
  w.pflag = -1;
  w.rul = w.tst;
  w.soh = 100;
  w.ptof = w.tst;
  w.pdt = t;
  w.sdt = t;
  w.sdsp = -1;
  w.pda = level;
  w.modoff = 0;
  w.dtoff = 0;
  w.degrade = 0;
}

void Engine::ATTFCNST() {
  // After a fit, a drop of more than 10 % below pda to a level of at least 1
  // does not count as degradation time.
  if (w.idpt > 0 && w.da <= w.pda && w.da >= 1 && (w.pda - w.da) / w.pda > 0.1) {
    w.modoff = (w.modoff + w.dt) - w.pdt;
    const double step = w.dt - w.pdt;
    w.pdt = w.pdt + step;
    w.sdt = w.sdt + step;
  }
}

void Engine::ATTFLDSP() {
  w.ra = w.da;
  if (w.da <= w.a1) {
    w.ndsp = 1;
  } else if (w.da <= w.a1 + w.a2) {
    w.ndsp = 2;
  } else {
    w.ndsp = 3;
    if (w.sdsp != 3) w.pflag = 0;  // the level has entered the last segment
  }
}

void Engine::ATTFDDSP() {
  const int p = w.dsp;
  w.sdsp = w.dsp;
  w.dsp = w.ndsp;
  if (w.ndsp == p) {
    ATTFCDSP();
  } else if (p == -1 || p == 0 || w.ndsp < p) {
    ATTFNDSP();
  } else if (w.ndsp == p + 1) {
    ATTFMDSP();
  } else {
    ATTFNDSP();  // a segment was skipped
  }
}

void Engine::ATTFNDSP() {
  if (w.idpt == 0 || w.dtoff == 0) FitDurations();
  PlaceLevel();
  w.pflag = 1;
  w.sdt = w.dt;
}

void Engine::FitDurations() {
  const double dT = w.dt - w.pdt;  // time since the previous pair
  const double dA = w.da - w.pda;  // rise since the last restart of the prognosis
  // Time the level needed to rise from 0 to da at the observed rate.
  const double k = dA > 0 ? (dT / dA) * w.da : 0;
  w.dtoff = w.dt - k;
  w.bdtime = w.dt;
  w.modoff = w.dtoff;
  w.tst = (w.t1 + w.t2) + w.t3;
  double T1 = w.t1, T2 = w.t2, T3 = w.t3;
  if (dA != 0) {
    T1 = (dT / dA) * w.a1;
    T2 = (T1 / w.t1) * w.t2;
    T3 = (T1 / w.t1) * w.t3;
  }
  const bool linear = w.PIFFSMOD == FFSLIN;
  const double c1 = 1.1;
  const double c2 = linear ? 1.1 : 1.05;
  const double c3 = linear ? 1.1 : 1.025;
  // The further the signature has risen, the more the observed rate counts.
  double weight;
  if (w.da <= w.a1) {
    weight = linear ? (w.da * 0.48) / w.a1 : (w.da * 0.45) / w.a1;
  } else if (w.da <= w.a1 + w.a2) {
    weight = linear ? (w.da * 0.49) / (w.a1 + w.a2) : (w.da * 0.5) / (w.a1 + w.a2);
  } else {
    weight = linear ? (w.da * 0.5) / 100 : (w.da * 0.55) / 100;
  }
  // Capped from above only: a fast degradation is not bounded.
  if (T1 > w.t1 * c1) T1 = w.t1 * c1;
  if (T2 > w.t2 * c2) T2 = w.t2 * c2;
  if (T3 > w.t3 * c3) T3 = w.t3 * c3;
  const double i1 = (T1 - w.t1) * weight;
  const double i2 = (T2 - w.t2) * weight;
  const double i3 = (T3 - w.t3) * weight;
  w.t1 = w.t1 + i1;
  w.t2 = w.t2 + i2;
  w.t3 = w.t3 + i3;
  w.idpt = 1;
}

void Engine::PlaceLevel() {
  switch (w.ndsp) {
    case 1:
      if (w.da == w.a1) {
        w.rt = w.t1;
        w.ra = w.a1;
        w.rul = w.t2 + w.t3;
        w.dsp = 2;
        w.idpt = 1;
      } else {
        w.ra = w.da;
        w.rt = (w.ra / w.a1) * w.t1;
        w.rul = ((w.t1 - w.rt) + w.t2) + w.t3;
      }
      break;
    case 2:
      if (w.da == w.a1 + w.a2) {
        w.rt = w.t2;
        w.ra = w.a2;
        w.rul = w.t3;
      } else {
        w.ra = w.da - w.a1;
        w.rt = (w.ra / w.a2) * w.t2;
        w.rul = (w.t2 - w.rt) + w.t3;
      }
      break;
    case 3:
      if (w.da == w.tsa) {
        w.rt = w.t3;
        w.ra = w.a3;
        w.rul = 0;
      } else {
        w.ra = w.da - (w.a1 + w.a2);
        w.rt = (w.ra / w.a3) * w.t3;
        w.rul = w.t3 - w.rt;
      }
      break;
    default:
      break;
  }
}

void Engine::ATTFMDSP() {
  if (w.ndsp == 2) {
    const double e = w.dt - w.sdt;       // time since the last update of the segment
    const double x = w.ra - w.a1;        // amount of the level inside segment 2
    const double y = (w.t2 * x) / w.a2;  // model time spent in segment 2
    w.t1 = w.rt - (e - y);
    w.rt = y;
    w.ra = x;
    w.sdsp = 2;
    w.sdt = w.dt;
    ATTFCDSP();
  } else if (w.ndsp == 3) {
    const double e = w.dt - w.sdt;
    const double x = w.ra - (w.a1 + w.a2);
    const double y = (w.t2 * x) / w.a2;  // with segment 2's duration and rise
    w.t2 = w.t2 - (e - y);
    w.rt = y;
    w.ra = x;
    w.sdsp = 3;
    w.sdt = w.dt;
    ATTFCDSP();
  } else {
    OBSETRC(kRcSevere, ABNORME + 10);
  }
}

void Engine::ATTFCDSP() {
  double e = w.dt - w.sdt;
  if (e < 0) e = 0;
  w.drt = w.rt + e;
  switch (w.dsp) {
    case 1:
      w.sa = w.a1;
      w.st = w.t1;
      w.dra = w.da;
      break;
    case 2:
      w.sa = w.a2;
      w.st = w.t2;
      w.dra = w.da - w.a1;
      break;
    case 3:
      w.sa = w.a3;
      w.st = w.t3;
      w.dra = w.da - (w.a1 + w.a2);
      break;
    default:
      break;
  }
  w.ra = w.dra;
  w.sdt = w.dt;
  w.rt = w.drt;
  ATTFSIGM();
}

void Engine::ATTFSIGM() {
  // Segment rise A and the amount L the previous level had inside it.
  double A;
  double L;
  if (w.dsp == 2) {
    A = w.a2;
    L = w.lsta - w.a1;
  } else if (w.dsp == 3) {
    A = w.a3;
    L = (w.lsta - w.a1) - w.a2;
  } else {
    A = w.a1;
    L = w.lsta;
  }
  if (L < 0) L = 0;  // the previous level lay in an earlier segment
  const double q = L == 0 ? 0 : (L - w.dra) / L;
  if (q > 0.05 && w.dra > 0.8) {
    // The amount fell by more than 5 %: accept only a quarter of the fall and
    // move the model clock back.
    w.dra = L - (L - w.dra) * 0.25;
    if (w.dra > A) w.dra = A;
    double p = (w.st / w.sa) * w.dra;
    if (p > w.drt * 0.92) p = w.drt * 0.92;
    w.modoff = w.modoff - (w.drt - p);
    w.drt = p;
    w.rt = w.drt;
  } else {
    const double p = (w.st / w.sa) * w.dra;
    double m;
    switch (w.dsp) {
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
    if (w.drt > m * p) {
      w.drt = w.drt - (w.drt - m * p);
      w.rt = w.drt;
    }
  }
  if (w.drt < 0) {
    OBSETRC(kRcSevere, ABNORME + 12);
    return;
  }
  const double D = w.dra == 0 ? 0 : (w.drt / w.dra) * w.sa;  // implied duration
  double h = D - w.st;
  double f;
  if (w.idpt <= 4) {
    f = 2.5;
  } else if (w.idpt >= 5 && w.idpt <= 14) {
    f = 1.75;
  } else if (w.idpt >= 15 && w.idpt <= 24) {
    f = 0.5;
  } else if (w.PIFFSMOD == FFSLIN && w.dsp == 1) {
    f = 0.225;
  } else if (w.PIFFSMOD == FFSLIN && w.dsp == 2) {
    f = 0.125;
  } else if (w.PIFFSMOD == FFSLIN && w.dsp == 3) {
    f = 0.1;
  } else {
    f = 0.25;
  }
  const double tol = 0.15 * f;
  const double r = std::fabs(h / w.st);
  const double g = std::fabs(w.da - w.lsta) / 100;  // level step, a fraction
  if (r > tol) LimitChange(g, &h);
  w.st = w.st + h;
  WriteBackDuration();
  w.tst = (w.t1 + w.t2) + w.t3;
  w.ndsp = -1;
  w.lsta = w.da;
  if (w.idpt <= 29) w.idpt = w.idpt + 1;
}

void Engine::LimitChange(double g, double* h) const {
  // Each bound is (g x factor) x st: the duration the level step stands for.
  const bool linear = w.PIFFSMOD == FFSLIN;
  double& c = *h;
  switch (w.dsp) {
    case 1:
      if (c < 0) {
        if ((g * -5.0) * w.st > c) c = (g * -5.0) * w.st;
      } else if (0.75 * c <= (g * 8.5) * w.st) {
        c = 0.75 * c;
      } else {
        c = (g * 8.5) * w.st;
      }
      break;
    case 2:
      if (linear) {
        if (c < 0) {
          if ((g * -2.0) * w.st > c) c = (g * -2.0) * w.st;
        } else if (c > w.st * g) {
          c = w.st * g;
        }
      } else {
        if (c < 0) {
          if ((g * -3.0) * w.st > c) c = (g * -3.0) * w.st;
        } else if (c > (g * 1.5) * w.st) {
          c = (g * 1.5) * w.st;
        }
      }
      break;
    case 3:
      if (linear) {
        if (c < 0) {
          if ((g * -1.15) * w.st > c) c = (g * -1.15) * w.st;
        } else if (c > (g * 0.2) * w.st) {
          c = (g * 0.2) * w.st;
        } else {
          c = c * 0.9;
        }
      } else {
        if (c < 0) {
          if ((g * -2.0) * w.st > c) c = (g * -2.0) * w.st;
        } else if (c > (g * 0.25) * w.st) {
          c = (g * 0.25) * w.st;
        }
      }
      break;
    default:
      c = 0;
      break;
  }
}

void Engine::WriteBackDuration() {
  const bool linear = w.PIFFSMOD == FFSLIN;
  switch (w.ndsp) {
    case 1: {
      // The linear model stretches the later segments by the same ratio; the
      // others follow only 95 % and 90 % of the relative change.
      const double q1 = w.st / w.t1;
      const double u = 1 - q1;
      const double f2 = linear ? q1 : 1 - u * 0.95;
      const double f3 = linear ? q1 : 1 - u * 0.9;
      w.t1 = w.st;
      w.t2 = w.t2 * f2;
      w.t3 = w.t3 * f3;
      w.rul = ((w.t1 - w.drt) + w.t2) + w.t3;
      break;
    }
    case 2: {
      const double q2 = w.st / w.t2;
      const double u = 1 - q2;
      const double f3 = linear ? 1 - u * 0.95 : 1 - u * 0.8;
      w.t2 = w.st;
      w.t3 = w.t3 * f3;
      w.rul = (w.t2 - w.drt) + w.t3;
      break;
    }
    case 3:
      w.t3 = w.st;
      // Segment overrun while the level is still below the segment's end.
      if (w.t3 - w.drt < 0 && w.sa > w.dra) w.t3 = w.t3 * ((100 - w.da) / 100 + 1);
      w.rul = w.t3 - w.drt;
      break;
    default:
      break;
  }
}

void Engine::ATTFINFO() {
  w.pdt = w.dt;
  if (w.rul > 0) {
    if (w.soh == 100) {
      w.ptof = w.tst > 0 ? w.tst : w.PITTFF;
    } else {
      w.ptof = (w.dt - w.dtoff) + w.rul;
    }
    double s = (w.rul / w.ptof) * 100;  // share of the predicted time still ahead
    if (w.PIFFSMOD == FFSLIN && w.dsp == 1 && w.idpt <= 29) {
      // Early in segment 1 of the linear model the previous soh damps s.
      if (w.idpt <= 9) {
        s = ((w.soh + w.soh) + s) / 3;
      } else if (w.idpt >= 10 && w.idpt <= 19) {
        s = (w.soh + s) / 2;
      } else {
        s = ((s + s) + w.soh) / 3;
      }
    }
    w.soh = s;
  } else {
    w.soh = 0;
    if (w.eol == 0) w.eol = w.ptof + w.bd;
    if (w.eol < 0) w.eol = w.dt;
  }
  io.RUL = w.rul;  // before the clearing below: a failure reports its negative rul
  if (w.rul <= 0) {
    if (w.pflag != 3) {
      w.pflag = 3;
      w.eol = w.dt;
    }
    w.rul = 0;
    w.soh = 0;
  }
  io.PH = w.soh >= 100 ? w.rul : w.ptof;
  io.SOH = w.soh;
  io.BD = w.bdtime;
  io.EOL = w.eol;
}

}  // namespace olbek::engine
