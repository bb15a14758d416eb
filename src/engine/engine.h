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

/// The engine over one node's workspace `w` (AW) and I/O block `io` (IOB),
/// which it reads and writes in place: the workspace fields exist once, in
/// the AW. An engine made without records works on records of its own, so
/// that one routine can be run on a prepared state. No routine allocates: a
/// call costs no heap traffic.
class Engine {
 public:
  /// An engine over records of its own (all zero).
  Engine() : w(own_w_), io(own_io_) {}
  /// An engine over a node's records, which it changes in place.
  Engine(AW& aw, IOB& iob) : w(aw), io(iob) {}
  /// A copy works on copies of the records, its own.
  Engine(const Engine& other) : own_w_(other.w), own_io_(other.io), w(own_w_), io(own_io_) {}
  Engine& operator=(const Engine&) = delete;

 private:
  AW own_w_;
  IOB own_io_;

 public:
  AW& w;    // the node's engine workspace: parameters, state and kept results
  IOB& io;  // the input pair, the eleven outputs and the call's codes

  /// Processes the pair of `iob` on `aw`; in place when out_aw/out_iob are
  /// aw/iob, else a refused call hands back only its codes. Returns RC0.
  static int OLBEK22(const AW& aw, const IOB& iob, AW* out_aw, IOB* out_iob);
  /// Runs the steps of one call on w and io; returns RC0.
  int Run();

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
  /// Scales dps so that the failure level reads 100: ffs.
  void OBSPFFS();
  /// Adjusted signature ffin: trend-damped for the linear model, else ffs.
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
  void FitDurations();                            // the new fit's segment durations
  void PlaceLevel();                              // the new fit's segment of the level
  void LimitChange(double g, double* h) const;    // a duration change within its tolerance
  void WriteBackDuration();                       // the updated duration into t1..t3
};

}  // namespace olbek::engine
