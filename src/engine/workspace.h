// The engine's records: the per-node engine workspace AW, the I/O block IOB
// that carries one input pair in and the results and codes out, and the
// engine's return and reason codes.
#pragma once

namespace olbek {

/// Engine workspace of one node: 72 fields in record order. Times are in the
/// units of DT, signature levels in percent. A default-constructed AW is all
/// zero, which is the prototype API every node slot starts from.
struct AW {
  // Control.
  int PLSTAT = 0;  // engine state: 0 new, 1 running, other: refused
  // Parameters, validated and repaired when the node starts.
  double FDC = 0;      // fixed feature baseline, used when FDCPTS < 2 (feature units)
  double FDZ = 0;      // nominal feature value; 0: the baseline fdc serves (feature units)
  double FDNM = 0;     // noise margin above the baseline, percent (0..25)
  int FDCPTS = 0;      // smoothed values averaged into the baseline (0..25)
  double FFPFAIL = 0;  // failure progress at functional failure, percent
  double FDNV = 0;     // shape divisor: dps = ffp^(1/FDNV)
  int FDPTS = 0;       // moving-average window length (0..5, 0 acts as 1)
  double PITTFF = 0;   // total signature time when the workspace gives none (time units)
  int PIFFSMOD = 0;    // signature model 1..6 (FFSLIN 2 is linear)
  // Feature statistics.
  int cntfdc = 0;                                      // smoothed values summed into fdctot so far
  double fdctot = 0;                                   // their sum
  double fdc = 0;                                      // calibrated baseline
  int cntfd = 0;                                       // raw values in the moving-average ring
  double totfd = 0;                                    // their sum
  int ixfd = 0;                                        // ring slot (1..5) written last
  double fd1 = 0, fd2 = 0, fd3 = 0, fd4 = 0, fd5 = 0;  // window slots
  double fdnom = 0;  // nominal value in use, divisor of the progress
  double fd = 0;     // smoothed feature (ring average)
  double ffp = 0;    // failure progress, a fraction
  double dps = 0;    // degradation progress signature (shaped ffp)
  double fflv = 0;   // failure level on the dps scale
  double ffs = 0;    // functional failure signature, percent
  double ffin = 0;   // adjusted signature handed to the prognosis, percent
  int ffq = 0;       // phase 0..3 of the trend adjustment
  double ffbd = 0;   // estimated start time of the signature's rise; -1 when not rising
  double ffap = 0;   // previous adjusted signature (trend anchor), percent
  double fftp = 0;   // time of that value
  // Stored codes (travel in the checkpoint only).
  int rc0 = 0, rs0 = 0, rc1 = 0, rs1 = 0;
  // Signature model.
  double t0 = 0;                  // cleared by the state initialisation, never read
  double t1 = 0, t2 = 0, t3 = 0;  // segment durations
  double a1 = 0, a2 = 0, a3 = 0;  // segment rises, percent (sum 100)
  // Prognosis state.
  double dt = 0;      // time of the pair in hand
  double da = 0;      // level of the pair in hand (FFIN)
  double rt = 0;      // time spent in the current segment, model clock
  double ra = 0;      // amount of the level inside the current segment
  double dra = 0;     // that amount at the current pair (duration update)
  double drt = 0;     // time in the current segment up to the current pair
  double st = 0;      // duration of the current segment (copy of t1..t3)
  double sa = 0;      // rise of the current segment (copy of a1..a3)
  double tst = 0;     // total signature time t1 + t2 + t3
  double tsa = 0;     // level a segment-3 placement compares with
  int dsp = 0;        // segment of the prognosis: 0 none, 1..3
  int sdsp = 0;       // segment before the latest dispatch; -1 after a restart
  double sdt = 0;     // time the current segment was last brought up to date
  int idpt = 0;       // fit counter: 1 after a new fit, +1 per duration update, at most 30
  int ndsp = 0;       // segment of the newest level; -1 after a duration update
  int pflag = 0;      // -1 healthy, 0 initial / entered segment 3, 1 fitting, 3 failed
  double ptof = 0;    // predicted time from degradation start to functional failure
  double lsta = 0;    // level at the latest duration update
  double pdt = 0;     // time of the previous pair
  double pda = 0;     // level at the last restart of the prognosis
  double dtoff = 0;   // estimated start of the degradation; 0 while none
  int degrade = 0;    // 1 from an onset after a healthy pair until the next restart
  double modoff = 0;  // time offset of the model
  double bdtime = 0;  // time of the latest new-segment fit (published as BD)
  // Results kept in the workspace.
  double rul = 0;  // remaining useful life, time units
  double soh = 0;  // state of health, percent
  double ph = 0;   // cleared by the state initialisation, never read
  double bd = 0;   // time of the first onset since the state initialisation; 0 while none
  double eol = 0;  // predicted end of life, a time; 0 while none
};

/// Engine I/O block: the input pair in, eleven outputs and four codes out.
struct IOB {
  double DT = 0;     // time stamp of the input pair
  double DA = 0;     // feature value of the input pair
  double FDNOM = 0;  // nominal feature value in use
  double FD = 0;     // smoothed feature
  double FFP = 0;    // failure progress
  double DPS = 0;    // degradation progress signature
  double FFS = 0;    // functional failure signature, percent
  double FFIN = 0;   // adjusted signature
  double RUL = 0;    // remaining useful life
  double PH = 0;     // prognostic horizon
  double SOH = 0;    // state of health, percent
  double BD = 0;     // time the current degradation fit began
  double EOL = 0;    // end-of-life time
  int RC0 = 0;       // highest return code of the call
  int RC1 = 0;       // first return code of the call
  int RS0 = 0;       // reason belonging to RC0
  int RS1 = 0;       // reason belonging to RC1
};

// Engine return codes.
constexpr int kRcOk = 0;
constexpr int kRcWarning = 4;  // a parameter was repaired
constexpr int kRcRefused = 8;  // the call was refused
constexpr int kRcSevere = 12;  // abnormal state of the signature fit

// Engine reason codes.
constexpr int PLSTATSE = 2;
constexpr int FDNME = 4;
constexpr int FDZE = 8;
constexpr int FDCE = 12;
constexpr int FDCPTSE = 18;
constexpr int FFPFAILE = 20;
constexpr int FDNVE = 24;
constexpr int PITTFFE = 30;
constexpr int PIFFSMODE = 34;
constexpr int ABNORME = 900;

// Signature models.
constexpr int FFSCVX = 1;
constexpr int FFSLIN = 2;
constexpr int FFSCAV = 3;
constexpr int FFSCPX = 4;
constexpr int FFSM5 = 5;
constexpr int FFSM6 = 6;

/// Gives every field of `aw` its build default (ten parameters, 0 elsewhere).
void initAW(AW* aw);

/// The all-zero workspace every node slot starts from.
inline constexpr AW API{};

}  // namespace olbek
