// Prognostic engine: one call takes a node's engine workspace and one input
// pair through validation, signal processing and prognosis, and hands back the
// workspace, the eleven outputs and the codes.
#pragma once

#include "engine/workspace.h"

namespace olbek::engine {

/// One row of the signature model table: each segment's share of the total
/// signature time and its rise in percent.
struct ModelRow {
  double ft1, ft2, ft3;  // shares of T of segments 1..3 (sum 1)
  double a1, a2, a3;     // rises of segments 1..3, percent (sum 100)
};

/// The signature models FFSCVX (1) to FFSM6 (6), indexed by PIFFSMOD - 1.
inline constexpr ModelRow kModelTable[6] = {
    {0.3, 0.45, 0.25, 20.0, 45.0, 35.0},  // FFSCVX: ever faster (convex)
    {0.2, 0.25, 0.55, 20.0, 25.0, 55.0},  // FFSLIN: one rate throughout
    {0.3, 0.45, 0.25, 40.0, 45.0, 15.0},  // FFSCAV: ever slower (concave)
    {0.4, 0.35, 0.25, 35.0, 45.0, 20.0},  // FFSCPX
    {0.3, 0.45, 0.25, 35.0, 35.0, 30.0},  // FFSM5
    {0.3, 0.4, 0.3, 15.0, 55.0, 30.0},    // FFSM6
};

/// The engine. Its data members are the engine's working variables, named after
/// the AW fields (the working variable of AW.ffs is ffs1), plus the input pair,
/// the outputs and the codes. They are public so that one routine can be run on
/// a prepared state. No member allocates: a call costs no heap traffic.
class Engine {
 public:
  // ---- Control.
  int PLSTAT = 0;  // engine state: 0 new, 1 running, other: refused

  // ---- Parameters (validated and repaired when the node starts).
  double FDC = 0;      // fixed feature baseline, used when FDCPTS < 2 (feature units)
  double FDZ = 0;      // nominal feature value; 0: the baseline fdc serves (feature units)
  double FDNM = 0;     // noise margin above the baseline, percent (0..25)
  int FDCPTS = 0;      // smoothed values averaged into the baseline (0..25)
  double FFPFAIL = 0;  // failure progress at functional failure, percent
  double FDNV = 0;     // shape divisor: dps = ffp^(1/FDNV)
  int FDPTS = 0;       // moving-average window length (0..5, 0 acts as 1)
  double PITTFF = 0;   // total signature time when the workspace gives none (time units)
  int PIFFSMOD = 0;    // signature model 1..6 (FFSLIN 2 is linear)

  // ---- Feature statistics (feature units unless said otherwise).
  int cntfdc = 0;                                      // smoothed values summed into fdctot so far
  double fdctot = 0;                                   // their sum
  double fdc = 0;                                      // calibrated baseline
  int cntfd = 0;                                       // raw values in the moving-average ring
  double totfd = 0;                                    // their sum
  int ixfd = 0;                                        // ring slot (1..5) written last
  double fd1 = 0, fd2 = 0, fd3 = 0, fd4 = 0, fd5 = 0;  // ring slots
  double fdnom = 0;  // nominal value in use, divisor of the progress
  double fd = 0;     // smoothed feature (ring average)
  double ffp = 0;    // failure progress, a fraction
  double dps = 0;    // degradation progress signature (shaped ffp)
  double fflv = 0;   // failure level on the dps scale
  double ffs1 = 0;   // functional failure signature, percent (AW.ffs)
  double ffin = 0;   // adjusted signature handed to the prognosis, percent
  int ffq = 0;       // phase 0..3 of the trend adjustment
  double ffbd = 0;   // estimated start time of the signature's rise; -1 when not rising
  double ffap = 0;   // previous adjusted signature (trend anchor), percent
  double fftp = 0;   // time of that value

  // ---- Stored codes (carried in the checkpoint, cleared by the state initialisation).
  int rc0 = 0, rs0 = 0, rc1 = 0, rs1 = 0;

  // ---- Signature model (time units; rises in percent, summing to 100).
  double t0 = 0;                  // cleared by the state initialisation, never read
  double t1 = 0, t2 = 0, t3 = 0;  // segment durations
  double a1 = 0, a2 = 0, a3 = 0;  // segment rises

  // ---- Prognosis state (times in time units, levels in percent).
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

  // ---- Results kept in the workspace.
  double rul = 0;  // remaining useful life, time units
  double soh = 0;  // state of health, percent
  double ph = 0;   // cleared by the state initialisation, never read
  double bd = 0;   // time of the first onset since the state initialisation; 0 while none
  double eol = 0;  // predicted end of life, a time; 0 while none

  // ---- Input pair.
  double DT = 0;  // time stamp
  double DA = 0;  // raw feature value

  // ---- Outputs, set again by every accepted call.
  double FDNOM = 0, FD = 0, FFP = 0, DPS = 0, FFS = 0, FFIN = 0;  // signal processing
  double RUL = 0, PH = 0, SOH = 0, BD = 0, EOL = 0;               // prognosis

  // ---- Codes of the call: highest (RC0/RS0) and first (RC1/RS1) raised.
  int RC0 = 0, RS0 = 0, RC1 = 0, RS1 = 0;

  /// Processes one pair: loads aw, runs the steps, stores into out_aw/out_iob; returns RC0.
  int OLBEK22(const AW& aw, const IOB& iob, AW* out_aw, IOB* out_iob);

  /// Loads all 72 workspace fields into the working variables.
  void Load(const AW& aw);
  /// Stores all 72 working variables into `aw`.
  void Store(AW* aw) const;

  /// Merges a code: keeps the highest in RC0/RS0 and the first in RC1/RS1.
  void OBSETRC(int rc, int rs);

  // Validation and initialisation.
  /// Clears the codes; refuses a bad PLSTAT; validates and initialises a new node.
  void OBINIP();
  /// Tests and repairs the nine parameters, one warning per repair.
  void OBIXAPI();
  /// Clears the feature and prognosis state and the outputs, keeping the baseline.
  void OBISAPI();
  /// Sets up the three-segment model from the table, or keeps the one in hand.
  void OBISMOD();

  // Feature signal processing.
  /// Runs the six signal steps and publishes FDNOM, FD, FFP, DPS, FFS, FFIN.
  void OBSIGP();
  /// Moving average of the last FDPTS raw values: fd.
  void OBSPCFD();
  /// Baseline fdc: running mean of the first FDCPTS values of fd, or FDC.
  void OBSPFDZ();
  /// Failure progress ffp above baseline plus margin, and failure level fflv.
  void OBSPFFP();
  /// Shapes ffp and fflv with the exponent 1/FDNV: dps.
  void OBSPDPS();
  /// Scales dps so that the failure level reads 100: ffs1.
  void OBSPFFS();
  /// Adjusted signature ffin: trend-damped for the linear model, else ffs1.
  void OBSPAFFS();

  // Prognosis.
  /// Prognosis entry: re-arms a reversed degradation, else rules and outputs.
  void OBPRGP();
  /// Rule selection: bounds rule, or hold, segment search and dispatch.
  void ATTFRULE();
  /// Bounds rule: failure at a level >= 100, restart at a level <= 0.
  void ATTFHILO();
  /// Hold rule: a marked drop below pda does not count as degradation time.
  void ATTFCNST();
  /// Finds the segment ndsp of the level.
  void ATTFLDSP();
  /// Dispatches to a new fit, a move to the next segment or a duration update.
  void ATTFDDSP();
  /// New-segment fit: dates the degradation, fits durations, places the level.
  void ATTFNDSP();
  /// Move to the next segment: settles the segment left, then updates the new one.
  void ATTFMDSP();
  /// Brings the current segment's clock and amount up to the pair, then refits.
  void ATTFCDSP();
  /// Segment duration update within tolerances, and the remaining useful life.
  void ATTFSIGM();
  /// Derives RUL, PH, SOH, BD, EOL and declares functional failure.
  void ATTFINFO();

 private:
  void RestartPrognosis(double t, double level);  // the healthy state at time t
  void FitDurations();                            // ATTFNDSP part A
  void PlaceLevel();                              // ATTFNDSP part B
  void LimitChange(double g, double* h) const;    // ATTFSIGM step 8
  void WriteBackDuration();                       // ATTFSIGM step 10
};

}  // namespace olbek::engine
