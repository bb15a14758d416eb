// Tests of the prognostic engine: each routine on a prepared working state
// with known numbers, the entry OLBEK22 (refusal, codes, first call), and whole
// trajectories of a node through its lifecycle.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "samples.h"

namespace olbek::engine {
namespace {

constexpr double kTol4 = 5e-5;  // values given to four decimals

// An engine loaded with the build defaults of a workspace.
Engine DefaultEngine() {
  Engine e;
  e.w = samples::DefaultWorkspace();
  return e;
}

// An engine in the linear model's running state after the state
// initialisation, with the default model of T 200.
Engine RunningLinear() {
  Engine e = DefaultEngine();
  // OBISAPI clears the running state and OBISMOD then fills the model: durations 40, 50 and 110
  // with rises 20, 25 and 55. Tests that start here overwrite just the fields their rule reads.
  e.OBISAPI();
  e.OBISMOD();
  return e;
}

// ---- Codes.

TEST(EngineCodes, OBSETRCKeepsHighestAndFirst) {
  // RC0 and RS0 hold the highest return code with the first reason raised at that level; RC1 and
  // RS1 hold the first raise of all. After (4, 18), (4, 20), (12, 910) the pairs are (12, 910) and
  // (4, 18).
  struct Case {
    std::vector<std::pair<int, int>> raises;
    int rc0, rs0, rc1, rs1;
  };
  const std::vector<Case> cases = {
      {{{4, 18}, {4, 20}, {12, 910}}, 12, 910, 4, 18},
      {{{12, 910}, {12, 912}}, 12, 910, 12, 910},
      {{{4, 34}}, 4, 34, 4, 34},
      {{{12, 904}, {4, 4}}, 12, 904, 12, 904},
  };
  for (const Case& c : cases) {
    Engine e;
    for (auto [rc, rs] : c.raises) e.OBSETRC(rc, rs);
    EXPECT_EQ(e.io.RC0, c.rc0);
    EXPECT_EQ(e.io.RS0, c.rs0);
    EXPECT_EQ(e.io.RC1, c.rc1);
    EXPECT_EQ(e.io.RS1, c.rs1);
  }
}

// ---- Parameter validation.

TEST(EngineValidation, OBIXAPIRepairsEachParameter) {
  // One row damages one parameter through set and reads it back through get. The reason doubles as
  // the switch for the expected return code: 0 means that no code may be raised.
  struct Case {
    std::string name;
    std::function<void(Engine&)> set;
    std::function<double(const Engine&)> get;
    double want;
    int reason;  // 0: no warning expected
  };
  // Repairs differ by parameter. FDC -2 just loses its sign, while FDNM -3 is replaced by 5.
  // FDCPTS -30 needs both steps: 30 is still out of range, so it ends at 10. The limits 0 and 25
  // of FDNM belong to the valid range. FDPTS reports under the reason of FDCPTS.
  const std::vector<Case> cases = {
      {"FDCPTS -30 twice", [](Engine& e) { e.w.FDCPTS = -30; },
       [](const Engine& e) { return e.w.FDCPTS; }, 10, FDCPTSE},
      {"FDNM -3 replaced", [](Engine& e) { e.w.FDNM = -3; },
       [](const Engine& e) { return e.w.FDNM; }, 5.0, FDNME},
      {"FDNM 25 passes", [](Engine& e) { e.w.FDNM = 25; }, [](const Engine& e) { return e.w.FDNM; },
       25.0, 0},
      {"FDNM 0 passes", [](Engine& e) { e.w.FDNM = 0; }, [](const Engine& e) { return e.w.FDNM; },
       0.0, 0},
      {"FDNM 25.5", [](Engine& e) { e.w.FDNM = 25.5; }, [](const Engine& e) { return e.w.FDNM; },
       5.0, FDNME},
      {"FDC -2", [](Engine& e) { e.w.FDC = -2; }, [](const Engine& e) { return e.w.FDC; }, 2.0,
       FDCE},
      {"FDZ -95", [](Engine& e) { e.w.FDZ = -95; }, [](const Engine& e) { return e.w.FDZ; }, 95.0,
       FDZE},
      {"FDCPTS 25 passes", [](Engine& e) { e.w.FDCPTS = 25; },
       [](const Engine& e) { return e.w.FDCPTS; }, 25, 0},
      {"FDPTS -2", [](Engine& e) { e.w.FDPTS = -2; }, [](const Engine& e) { return e.w.FDPTS; }, 2,
       FDCPTSE},
      {"FDPTS 6", [](Engine& e) { e.w.FDPTS = 6; }, [](const Engine& e) { return e.w.FDPTS; }, 5,
       FDCPTSE},
      {"FDPTS 5 passes", [](Engine& e) { e.w.FDPTS = 5; },
       [](const Engine& e) { return e.w.FDPTS; }, 5, 0},
      {"PITTFF -50", [](Engine& e) { e.w.PITTFF = -50; },
       [](const Engine& e) { return e.w.PITTFF; }, 200.0, PITTFFE},
      {"PITTFF 0", [](Engine& e) { e.w.PITTFF = 0; }, [](const Engine& e) { return e.w.PITTFF; },
       200.0, PITTFFE},
      {"FFPFAIL 0", [](Engine& e) { e.w.FFPFAIL = 0; }, [](const Engine& e) { return e.w.FFPFAIL; },
       60.0, FFPFAILE},
      {"FFPFAIL -70", [](Engine& e) { e.w.FFPFAIL = -70; },
       [](const Engine& e) { return e.w.FFPFAIL; }, 70.0, FFPFAILE},
      {"FDNV 0", [](Engine& e) { e.w.FDNV = 0; }, [](const Engine& e) { return e.w.FDNV; }, 1.0,
       FDNVE},
      {"FDNV -2", [](Engine& e) { e.w.FDNV = -2; }, [](const Engine& e) { return e.w.FDNV; }, 2.0,
       FDNVE},
      {"PIFFSMOD 0", [](Engine& e) { e.w.PIFFSMOD = 0; },
       [](const Engine& e) { return e.w.PIFFSMOD; }, 2, PIFFSMODE},
      {"PIFFSMOD 7", [](Engine& e) { e.w.PIFFSMOD = 7; },
       [](const Engine& e) { return e.w.PIFFSMOD; }, 2, PIFFSMODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine per row, because codes accumulate and the first reason would otherwise hide
    // the later ones.
    Engine e = DefaultEngine();
    c.set(e);
    e.OBIXAPI();
    EXPECT_EQ(c.get(e), c.want);
    EXPECT_EQ(e.io.RC0, c.reason ? kRcWarning : 0);
    EXPECT_EQ(e.io.RS1, c.reason);
  }
}

TEST(EngineValidation, FirstRepairIsFirstCodeAndNaNPassesRangeTests) {
  Engine e = DefaultEngine();
  e.w.FDNM = 30;
  e.w.PITTFF = -1;
  e.OBIXAPI();
  EXPECT_EQ(e.io.RS1, FDNME);  // the first repair
  EXPECT_EQ(e.io.RS0, FDNME);  // equal return code keeps the first reason
  // The second parameter is repaired too, although its reason appears in neither code pair.
  EXPECT_EQ(e.w.PITTFF, 200.0);

  // "below 0 or above 25" and "not above 0" hold for no NaN.
  Engine n = DefaultEngine();
  n.w.FDNM = NAN;
  n.w.PITTFF = NAN;
  n.OBIXAPI();
  EXPECT_TRUE(std::isnan(n.w.FDNM));
  EXPECT_TRUE(std::isnan(n.w.PITTFF));
  EXPECT_EQ(n.io.RC0, 0);
}

// ---- State and model initialisation.

TEST(EngineInit, ModelSetUps) {
  {
    SCOPED_TRACE("tst 0, PITTFF 200, linear");
    Engine e = RunningLinear();
    EXPECT_EQ(e.w.tst, 200);
    EXPECT_EQ(e.w.t1, 40);
    EXPECT_EQ(e.w.t2, 50);
    // Written as a product because EXPECT_EQ compares exactly: 200 * 0.55 in double arithmetic is
    // slightly above 110, so the literal 110 would fail.
    EXPECT_EQ(e.w.t3, 200 * 0.55);
    EXPECT_EQ(e.w.a1, 20);
    EXPECT_EQ(e.w.a2, 25);
    EXPECT_EQ(e.w.a3, 55);
    EXPECT_EQ(e.w.PLSTAT, 1);
  }
  {
    SCOPED_TRACE("tst 100, convex");
    Engine e = DefaultEngine();
    // A tst already set takes precedence over PITTFF. The convex shares of 100 are 30, 45 and 25,
    // and the rises 20, 45 and 35 again add up to 100.
    e.w.tst = 100;
    e.w.PIFFSMOD = FFSCVX;
    e.OBISAPI();
    e.OBISMOD();
    EXPECT_EQ(e.w.tst, 100);
    EXPECT_EQ(e.w.t1, 30);
    EXPECT_EQ(e.w.t2, 45);
    EXPECT_EQ(e.w.t3, 25);
    EXPECT_EQ(e.w.a1, 20);
    EXPECT_EQ(e.w.a2, 45);
    EXPECT_EQ(e.w.a3, 35);
  }
  {
    SCOPED_TRACE("model in hand");
    Engine e = DefaultEngine();
    // Durations that are already present make OBISMOD keep the model: tst becomes their sum, 10 +
    // 20 + 30 = 60, and the rises are not taken from the table.
    e.w.t1 = 10;
    e.w.t2 = 20;
    e.w.t3 = 30;
    e.w.a1 = 1;
    e.w.a2 = 2;
    e.w.a3 = 97;
    e.OBISAPI();
    e.OBISMOD();
    EXPECT_EQ(e.w.tst, 60);
    EXPECT_EQ(e.w.a1, 1);
    EXPECT_EQ(e.w.a3, 97);
  }
  {
    SCOPED_TRACE("bad model without durations");
    Engine e = DefaultEngine();
    // With no durations in hand the model number has to select a table row; 9 selects none, so a
    // severe code is raised and the model fields stay 0.
    e.w.PIFFSMOD = 9;
    e.OBISMOD();
    EXPECT_EQ(e.io.RC0, kRcSevere);
    EXPECT_EQ(e.io.RS0, ABNORME + 4);
    EXPECT_EQ(e.w.t1, 0);
    EXPECT_EQ(e.w.a1, 0);
  }
}

TEST(EngineInit, OBISAPIKeepsBaselineAndFFIN) {
  Engine e = DefaultEngine();
  // The baseline is rebuilt from its sum and count, 8 / 4 = 2, and fdnom follows it. A restart
  // thus does not have to learn the baseline again.
  e.w.cntfdc = 4;
  e.w.fdctot = 8.0;
  // FFIN is the output that must survive the clearing: ReArmAfterReversal expects its value in pda
  // after a restart.
  e.io.FFIN = 12.5;
  e.io.RUL = e.io.SOH = e.io.FD = 7;
  e.w.rul = e.w.pflag = e.w.idpt = 3;
  e.io.RC0 = 12;
  e.OBISAPI();
  EXPECT_EQ(e.w.fdc, 2.0);
  EXPECT_EQ(e.w.cntfdc, 4);
  EXPECT_EQ(e.w.fdnom, 2.0);
  EXPECT_EQ(e.io.FFIN, 12.5);
  EXPECT_EQ(e.io.RUL, 0);
  EXPECT_EQ(e.io.SOH, 0);
  EXPECT_EQ(e.io.FD, 0);
  EXPECT_EQ(e.w.rul, 0);
  EXPECT_EQ(e.w.pflag, 0);
  EXPECT_EQ(e.w.idpt, 0);
  EXPECT_EQ(e.io.RC0, 0);

  Engine z = DefaultEngine();
  // With a count of 0 there is no mean to form. The leftover sum is cleared and fdc stays as it
  // was, which also avoids a division by zero.
  z.w.cntfdc = 0;
  z.w.fdctot = 5;
  z.w.fdc = 3;
  z.OBISAPI();
  EXPECT_EQ(z.w.fdctot, 0);
  EXPECT_EQ(z.w.fdc, 3);
}

// ---- Signal processing.

TEST(EngineSignal, MovingAverageOfThree) {
  Engine e = RunningLinear();
  e.w.FDPTS = 3;
  const double raw[] = {2, 4, 6, 8, 10};
  // Until the window is full the mean covers the samples seen so far: 2, then (2 + 4) / 2 = 3,
  // then 12 / 3 = 4. From the fourth sample on the oldest drops out: (4 + 6 + 8) / 3 = 6.
  const double want_fd[] = {2, 3, 4, 6, 8};
  // The write position runs from 1 to 3 and wraps to 1, so the next sample overwrites the oldest
  // one.
  const int want_ix[] = {1, 2, 3, 1, 2};
  for (int i = 0; i < 5; ++i) {
    e.io.DA = raw[i];
    e.OBSPCFD();
    EXPECT_EQ(e.w.fd, want_fd[i]) << i;
    EXPECT_EQ(e.io.FD, want_fd[i]) << i;
    EXPECT_EQ(e.w.ixfd, want_ix[i]) << i;
  }
  EXPECT_EQ(e.w.totfd, 24);  // 8 + 10 + 6: 2 and 4 were removed
}

TEST(EngineSignal, WindowLengthIsBroughtIntoRange) {
  Engine e = RunningLinear();
  // No validation has run here, so OBSPCFD has to bring the length into 1 to 5 itself before it
  // averages; the corrected length is stored back.
  e.w.FDPTS = 0;
  e.io.DA = 7;
  e.OBSPCFD();
  EXPECT_EQ(e.w.FDPTS, 1);
  EXPECT_EQ(e.w.fd, 7);
  Engine f = RunningLinear();
  f.w.FDPTS = 9;
  f.io.DA = 7;
  f.OBSPCFD();
  EXPECT_EQ(f.w.FDPTS, 5);
}

TEST(EngineSignal, Baseline) {
  Engine fixed = RunningLinear();
  // FDCPTS 1 selects the fixed baseline FDC, and the samples 3 and 9 leave it alone.
  fixed.w.FDCPTS = 1;
  fixed.w.FDC = 1.5;
  for (double v : {3.0, 9.0}) {
    fixed.w.fd = v;
    fixed.OBSPFDZ();
    EXPECT_EQ(fixed.w.fdc, 1.5);
  }
  Engine mean = RunningLinear();
  mean.w.FDCPTS = 4;
  const double fds[] = {2, 4, 6, 8, 100, 200};
  // The running mean gives 2 / 1, 6 / 2, 12 / 3 and 20 / 4. After FDCPTS samples it is frozen, so
  // the late values 100 and 200 can't drag the baseline along with the degradation it is meant to
  // measure.
  const double want[] = {2, 3, 4, 5, 5, 5};
  for (int i = 0; i < 6; ++i) {
    mean.w.fd = fds[i];
    mean.OBSPFDZ();
    EXPECT_EQ(mean.w.fdc, want[i]) << i;
  }
  EXPECT_EQ(mean.w.cntfdc, 4);
}

TEST(EngineSignal, ProgressShapeAndScale) {
  struct Case {
    double fdnv, dps, fflv, ffs;
  };
  // The healthy margin is 5 % of the baseline, so ffp is (1.5 - 1.05) / 1 = 0.45. With FDNV 1 the
  // level is 100 x 0.45 / 0.7 = 64.2857. FDNV 2 takes the square root of both parts first: 100 x
  // 0.6708 / 0.8367 = 80.1784.
  for (const Case& c : {Case{1, 0.45, 0.7, 64.2857}, Case{2, 0.6708, 0.8367, 80.1784}}) {
    Engine e = RunningLinear();
    e.w.fd = 1.5;
    e.w.fdc = 1.0;
    e.w.fdnom = 1.0;
    e.w.FDNV = c.fdnv;
    // The three calls form a chain: OBSPFFP sets ffp, OBSPDPS shapes it into dps together with the
    // failure level fflv, and OBSPFFS scales dps by fflv.
    e.OBSPFFP();
    e.OBSPDPS();
    e.OBSPFFS();
    EXPECT_NEAR(e.w.ffp, 0.45, 1e-12);
    EXPECT_NEAR(e.w.dps, c.dps, kTol4);
    EXPECT_NEAR(e.w.fflv, c.fflv, kTol4);
    EXPECT_NEAR(e.w.ffs, c.ffs, kTol4);
    EXPECT_EQ(e.io.FFS, e.w.ffs);
  }
  Engine below = RunningLinear();
  // 1.02 lies above the baseline but inside the 5 % margin: ffp is about -0.03, and the shaped
  // value and the level are held at 0 rather than going negative.
  below.w.fd = 1.02;
  below.w.fdc = 1.0;
  below.w.fdnom = 1.0;
  below.OBSPFFP();
  below.OBSPDPS();
  below.OBSPFFS();
  EXPECT_LT(below.w.ffp, 0);
  EXPECT_EQ(below.w.dps, 0);
  EXPECT_EQ(below.w.ffs, 0);
}

TEST(EngineSignal, ShapingIsBitIdenticalToPow) {
  // FDNV 1 spares the library call; the result must still be pow's, NaN sign
  // included (x86's default NaN is negative, pow(-nan, 1) gives nan).
  const double values[] = {0.0, 0.45, 1e-310, 0.7, 3.0, INFINITY, -NAN, NAN};
  for (double fdnv : {1.0, 2.0, 0.5}) {
    for (double v : values) {
      Engine e = RunningLinear();
      e.w.FDNV = fdnv;
      e.w.ffp = v;
      e.w.fflv = v;
      e.OBSPDPS();
      const double want = std::pow(v, 1 / fdnv);
      // The sign bit needs its own check, since 0.0 equals -0.0 and a NaN equals nothing, itself
      // included.
      EXPECT_EQ(std::signbit(e.w.dps), std::signbit(want)) << v << " " << fdnv;
      EXPECT_EQ(std::signbit(e.w.fflv), std::signbit(want)) << v << " " << fdnv;
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(e.w.dps));
      } else {
        EXPECT_EQ(e.w.dps, want) << v << " " << fdnv;
        EXPECT_EQ(e.w.fflv, want) << v << " " << fdnv;
      }
    }
  }
}

TEST(EngineSignal, ProgressDivisorFallsBackToBaseline) {
  Engine e = RunningLinear();
  // A divisor of 0 is replaced by the current baseline, and the replacement is stored in fdnom, so
  // later pairs divide by the same value.
  e.w.fdnom = 0;
  e.w.fdc = 2;
  e.w.fd = 4.2;
  e.OBSPFFP();
  EXPECT_EQ(e.w.fdnom, 2);
  EXPECT_NEAR(e.w.ffp, 1.05, 1e-12);  // (4.2 - 2.1) / 2
}

TEST(EngineSignal, LinearTrendAdjustment) {
  struct Step {
    double dt, ffs, ffin, ffbd;
    int ffq;
  };
  // In phase 3 the level is pulled towards a line through the origin and the last adjusted point.
  // At 40 the line from (30, 15) gives 20, so 19 rises to 19.1425; at 50 the line from (40,
  // 19.1425) gives about 23.93, so 26 drops to 25.83. The level 0 at 60 ends the sequence with ffq
  // 0 and ffbd -1.
  const std::vector<Step> steps = {{10, 5, 4.886, 10, 1}, {20, 10, 9.886, 5, 2},
                                   {30, 15, 15, 5, 3},    {40, 19, 19.1425, 5, 3},
                                   {50, 26, 25.83, 5, 3}, {60, 0, 0, -1, 0}};
  Engine e = RunningLinear();
  for (const Step& s : steps) {
    // The rows share one engine and depend on their order, because every step reads the phase and
    // the anchor stored by the one before.
    e.io.DT = s.dt;
    e.w.ffs = s.ffs;
    e.OBSPAFFS();
    EXPECT_NEAR(e.w.ffin, s.ffin, 1e-9) << s.dt;
    EXPECT_EQ(e.io.FFIN, e.w.ffin);
    EXPECT_EQ(e.w.ffbd, s.ffbd) << s.dt;
    EXPECT_EQ(e.w.ffq, s.ffq) << s.dt;
  }
  EXPECT_NEAR(e.w.ffap, 25.83, 1e-9);  // the anchor survives the return to phase 0
  EXPECT_EQ(e.w.fftp, 50);
}

TEST(EngineSignal, TrendAdjustmentHighLevelsAndOtherModels) {
  // At 50 or above a deviation beyond 0.5 is dropped; one within it applies.
  Engine e = RunningLinear();
  // Enters phase 3 directly with the anchor 60 at time 10, so the line rises by 6 per time unit.
  // Each call then moves the anchor to its own result, even when the adjustment was dropped.
  e.w.ffq = 3;
  e.w.ffbd = 0;
  e.w.fftp = 10;
  e.w.ffap = 60;
  e.io.DT = 10;
  e.w.ffs = 60.4;  // line gives 60: d -0.4
  e.OBSPAFFS();
  EXPECT_NEAR(e.w.ffin, 60, 1e-12);
  e.io.DT = 11;  // line gives 66: d 5.6 > 3, dropped
  e.w.ffs = 60.4;
  e.OBSPAFFS();
  EXPECT_EQ(e.w.ffin, 60.4);
  e.io.DT = 12;  // line 60.4 / 11 * 12 = 65.89: d 2.49, beyond 0.5, factor 0
  e.w.ffs = 63.4;
  e.OBSPAFFS();
  EXPECT_EQ(e.w.ffin, 63.4);

  Engine m = DefaultEngine();
  // Models other than the linear one have no straight line to compare with: the level passes
  // through unchanged and the phase stays 0.
  m.w.PIFFSMOD = FFSCAV;
  m.OBISAPI();
  m.w.ffs = 12;
  m.io.DT = 5;
  m.OBSPAFFS();
  EXPECT_EQ(m.w.ffin, 12);
  EXPECT_EQ(m.w.ffq, 0);
  EXPECT_EQ(m.w.ffbd, 0);
}

TEST(EngineSignal, NaNSignatureTakesTheLastRow) {
  Engine e = RunningLinear();
  e.io.DT = 10;
  e.w.ffs = NAN;
  e.OBSPAFFS();
  EXPECT_EQ(e.w.ffq, 1);  // "not above 0" does not hold for NaN
  EXPECT_TRUE(std::isnan(e.w.ffin));
}

// ---- Prognosis rules.

TEST(EnginePrognosis, BoundsRuleFailure) {
  struct Case {
    int pflag;
    double rul, want_rul;
    int want_pflag;
  };
  // Ten time units pass since the previous pair. A rul of 4 leaves -6; 30 would still leave 20 at
  // the failure level and is set to -5 instead, while 0 stays 0. With pflag 0 or -1 the node was
  // not degrading: rul becomes 0 but no failure is flagged.
  const std::vector<Case> cases = {{1, 30, -5, 3}, {1, 4, -6, 3}, {1, 0, 0, 3},
                                   {2, 30, -5, 3}, {0, 30, 0, 0}, {-1, 30, 0, -1}};
  for (const Case& c : cases) {
    Engine e = RunningLinear();
    e.w.pflag = c.pflag;
    e.w.rul = c.rul;
    e.w.pdt = 100;
    e.w.dt = 110;
    e.w.da = 100;
    e.ATTFRULE();
    EXPECT_EQ(e.w.rul, c.want_rul) << c.pflag << " " << c.rul;
    EXPECT_EQ(e.w.pflag, c.want_pflag);
  }
}

TEST(EnginePrognosis, BoundsRuleHealthyRestartKeepsOnsetAndModel) {
  Engine e = RunningLinear();
  e.w.pflag = 1;
  e.w.bd = 50;
  e.w.dsp = 2;
  e.w.idpt = 7;
  e.w.dtoff = 40;
  e.w.degrade = 1;
  e.w.dt = 90;
  // Level 0 is the lower bound and counts as healthy. The prognosis fields are reset for a new
  // fit, while the onset time and the segment bookkeeping (dsp, idpt) stay.
  e.w.da = 0;
  e.ATTFRULE();
  EXPECT_EQ(e.w.pflag, -1);
  EXPECT_EQ(e.w.rul, 200);
  EXPECT_EQ(e.w.ptof, 200);
  EXPECT_EQ(e.w.soh, 100);
  EXPECT_EQ(e.w.sdsp, -1);
  EXPECT_EQ(e.w.pdt, 90);
  EXPECT_EQ(e.w.dtoff, 0);
  EXPECT_EQ(e.w.degrade, 0);
  EXPECT_EQ(e.w.bd, 50);
  EXPECT_EQ(e.w.dsp, 2);
  EXPECT_EQ(e.w.idpt, 7);
}

TEST(EnginePrognosis, FailedNodeRunsNoRule) {
  Engine e = RunningLinear();
  // pflag 3 is a final state for ATTFRULE. The level 50 lies inside the scale and would normally
  // be given a segment; dsp still 0 shows that not even the segment search ran.
  e.w.pflag = 3;
  e.w.rul = 12;
  e.w.da = 50;
  e.w.dt = 10;
  e.ATTFRULE();
  EXPECT_EQ(e.w.pflag, 3);
  EXPECT_EQ(e.w.rul, 12);
  EXPECT_EQ(e.w.dsp, 0);
}

TEST(EnginePrognosis, OnsetAfterHealthyPairDeclaresDegradation) {
  // First pair inside the scale after the state initialisation: pflag was 0.
  Engine first = RunningLinear();
  first.w.dt = 10;
  first.w.da = 5;
  first.ATTFRULE();
  EXPECT_EQ(first.w.pflag, 1);
  EXPECT_EQ(first.w.degrade, 0);
  EXPECT_EQ(first.w.bd, 0);
  // After a healthy pair (pflag -1) the onset is declared.
  Engine e = RunningLinear();
  // The healthy pair must go through ATTFRULE first: it sets pflag to -1, which separates a real
  // onset from a node that starts out inside the scale.
  e.w.dt = 100;
  e.w.da = 0;
  e.ATTFRULE();
  e.w.dt = 110;
  e.w.da = 10;
  e.ATTFRULE();
  EXPECT_EQ(e.w.pflag, 1);
  EXPECT_EQ(e.w.degrade, 1);
  EXPECT_EQ(e.w.bd, 110);
}

TEST(EnginePrognosis, HoldRuleActsOnMarkedDrop) {
  Engine e = RunningLinear();
  e.w.idpt = 1;
  // The level halves from 20 to 10. The ten time units since pdt are then added to modoff (50 to
  // 60) and sdt (115 to 125), so the segment clock stands still for that interval.
  e.w.pda = 20;
  e.w.da = 10;
  e.w.dt = 130;
  e.w.pdt = 120;
  e.w.sdt = 115;
  e.w.modoff = 50;
  e.ATTFCNST();
  EXPECT_EQ(e.w.modoff, 60);
  EXPECT_EQ(e.w.pdt, 130);
  EXPECT_EQ(e.w.sdt, 125);
  Engine small = e;
  // From 10.5 to 10 is a drop of about 4.8 %. pdt goes back to 120 so that a wrongly applied hold
  // would show up as 130.
  small.w.pda = 10.5;  // a drop of under 10 %
  small.w.pdt = 120;
  small.ATTFCNST();
  EXPECT_EQ(small.w.pdt, 120);
}

TEST(EnginePrognosis, DispatchChoosesTheRule) {
  struct Case {
    int dsp;
    double da;
    int want_dsp, want_sdsp;
    bool fitted;  // ATTFNDSP ran (pflag 1)
  };
  // Linear model: a1 20, a1 + a2 45.
  const std::vector<Case> cases = {
      {1, 50, 3, 1, true},   // segment skipped: new fit, not a move
      {2, 10, 1, 2, true},   // fell back
      {0, 30, 2, 0, true},   // no segment yet
      {1, 30, 2, 2, false},  // moved on: ATTFMDSP sets sdsp 2
  };
  for (const Case& c : cases) {
    Engine e = RunningLinear();
    e.w.dsp = c.dsp;
    // -5 is a marker no rule is expected to produce. ATTFNDSP sets pflag to 1, so the flag tells
    // afterwards which path ran.
    e.w.pflag = -5;
    e.w.idpt = 1;
    e.w.dtoff = 1;
    e.w.dt = 10;
    e.w.da = c.da;
    // ATTFLDSP has to run first: it finds the segment of the level, and ATTFDDSP picks the rule by
    // comparing that with the previous segment.
    e.ATTFLDSP();
    e.ATTFDDSP();
    EXPECT_EQ(e.w.dsp, c.want_dsp) << c.dsp << " " << c.da;
    EXPECT_EQ(e.w.sdsp, c.want_sdsp) << c.dsp << " " << c.da;
    EXPECT_EQ(e.w.pflag == 1, c.fitted) << c.dsp << " " << c.da;
  }
}

// ---- Signature fitting.

struct FitCase {
  std::string name;
  int model;
  double t1, t2, t3, da;
  double want_t1, want_t2, want_t3;
};

TEST(EngineFitting, NewSegmentFit) {
  // One factor scales all three durations, so the proportions of the model survive: 0.88 in the
  // linear row (35.2 / 40, 44 / 50, 96.8 / 110), 1.0048 in the capped row and 0.85 in the convex
  // row.
  const std::vector<FitCase> cases = {
      {"linear", FFSLIN, 40, 50, 110, 10, 35.2, 44, 96.8},
      {"linear capped", FFSLIN, 40, 50, 110, 2, 40.192, 50.24, 110.528},
      {"convex", FFSCVX, 60, 90, 50, 10, 51, 76.5, 42.5},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e = DefaultEngine();
    e.w.PIFFSMOD = c.model;
    e.OBISAPI();
    e.OBISMOD();
    e.w.t1 = c.t1;
    e.w.t2 = c.t2;
    e.w.t3 = c.t3;
    // Healthy pair at time 100, then the level at 110.
    e.w.dt = 100;
    e.w.da = 0;
    e.ATTFRULE();
    e.w.dt = 110;
    e.w.da = c.da;
    e.ATTFRULE();
    EXPECT_NEAR(e.w.t1, c.want_t1, 1e-9);
    EXPECT_NEAR(e.w.t2, c.want_t2, 1e-9);
    EXPECT_NEAR(e.w.t3, c.want_t3, 1e-9);
    // The healthy pair at 100 supplies the time reference for dtoff and modoff, while bdtime and
    // the segment clock sdt take the time of the first degraded pair, 110.
    EXPECT_EQ(e.w.dtoff, 100);
    EXPECT_EQ(e.w.bdtime, 110);
    EXPECT_EQ(e.w.modoff, 100);
    EXPECT_EQ(e.w.pflag, 1);
    EXPECT_EQ(e.w.sdt, 110);
    EXPECT_EQ(e.w.idpt, 1);
    EXPECT_EQ(e.w.dsp, 1);
  }
}

TEST(EngineFitting, NewSegmentPlacement) {
  Engine e = RunningLinear();
  e.w.t1 = 40;
  e.w.t2 = 50;
  e.w.t3 = 110;
  e.w.dt = 100;
  e.w.da = 0;
  e.ATTFRULE();
  e.w.dt = 110;
  e.w.da = 10;
  e.ATTFRULE();
  EXPECT_NEAR(e.w.ra, 10, 1e-12);
  // The fitted segment 1 needs 35.2 time units for a rise of 20, so level 10 stands at 17.6. The
  // remaining life is the rest of the model: 176 - 17.6 = 158.4.
  EXPECT_NEAR(e.w.rt, 17.6, 1e-9);
  EXPECT_NEAR(e.w.rul, 158.4, 1e-9);
  EXPECT_NEAR(e.w.tst, 176, 1e-9);
}

TEST(EngineFitting, LevelAtTheEndOfSegmentOne) {
  Engine e = RunningLinear();
  e.w.idpt = 5;
  e.w.dtoff = 1;  // no duration fit
  e.w.ndsp = 1;
  // The level equals a1 exactly. Segment 1 is then complete: rt is all of t1, dsp already points
  // to segment 2, and t2 + t3 is what remains. The pair count starts again at 1.
  e.w.da = 20;
  e.ATTFNDSP();
  EXPECT_EQ(e.w.dsp, 2);
  EXPECT_EQ(e.w.rul, 50 + 200 * 0.55);
  EXPECT_EQ(e.w.rt, 40);
  EXPECT_EQ(e.w.idpt, 1);
}

TEST(EngineFitting, MoveFromSegmentOneToTwo) {
  Engine e = RunningLinear();
  e.w.t2 = 50;
  e.w.rt = 30;
  e.w.sdt = 200;
  e.w.dsp = 1;
  e.w.idpt = 1;
  e.w.dtoff = 150;
  e.w.dt = 210;
  // The level 24 lies 4 above the end of segment 1 at 20. It is this part within the segment that
  // ends up in ra, and the segment clock restarts at the pair's time, 210.
  e.w.da = 24;
  e.ATTFLDSP();
  e.ATTFDDSP();
  EXPECT_EQ(e.w.t1, 28);
  EXPECT_EQ(e.w.sdsp, 2);
  EXPECT_EQ(e.w.sdt, 210);
  EXPECT_EQ(e.w.dsp, 2);
  EXPECT_EQ(e.w.ndsp, -1);  // ATTFCDSP ran its duration update
  EXPECT_EQ(e.w.idpt, 2);
  EXPECT_NEAR(e.w.ra, 4, 1e-12);
}

TEST(EngineFitting, MoveIntoAnUnexpectedSegmentIsSevere) {
  Engine e = RunningLinear();
  // ATTFMDSP is called directly with a target segment a regular move does not lead to. It reports
  // the severe code and leaves the marker t1 7 untouched.
  e.w.ndsp = 1;
  e.w.t1 = 7;
  e.ATTFMDSP();
  EXPECT_EQ(e.io.RC0, kRcSevere);
  EXPECT_EQ(e.io.RS0, ABNORME + 10);
  EXPECT_EQ(e.w.t1, 7);
  EXPECT_EQ(e.w.ndsp, 1);  // no duration update
}

// ---- Segment duration update.

// State after the linear new-segment fit at 110 (level 10).
Engine AfterLinearFit() {
  Engine e = RunningLinear();
  // These are the results that NewSegmentFit and NewSegmentPlacement check. Being set by hand
  // here, they keep a change in the fit from spreading into the duration tests.
  e.w.t1 = 35.2;
  e.w.t2 = 44;
  e.w.t3 = 96.8;
  e.w.rt = 17.6;
  e.w.sdt = 110;
  e.w.lsta = 0;
  e.w.idpt = 1;
  e.w.dsp = 1;
  e.w.modoff = 100;
  return e;
}

TEST(EngineDuration, UpdatesWithinTheSegment) {
  Engine e = AfterLinearFit();
  e.w.dt = 120;
  e.w.da = 14;
  e.w.ndsp = 1;
  e.ATTFCDSP();
  // The clock reads 17.6 + (120 - 110) = 27.6 at level 14, so a full rise of 20 takes 27.6 / 14 x
  // 20 = 39.4286. t2 and t3 follow in proportion, and rul is 197.1429 - 27.6.
  EXPECT_NEAR(e.w.t1, 39.4286, kTol4);
  EXPECT_NEAR(e.w.t2, 49.2857, kTol4);
  EXPECT_NEAR(e.w.t3, 108.4286, kTol4);
  EXPECT_NEAR(e.w.rul, 169.5429, kTol4);
  EXPECT_NEAR(e.w.tst, 197.1429, kTol4);
  EXPECT_NEAR(e.w.drt, 27.6, 1e-12);
  EXPECT_EQ(e.w.lsta, 14);
  EXPECT_EQ(e.w.idpt, 2);
  // ndsp -1 marks the update as done; the error paths leave ndsp alone, which other tests use to
  // tell the two apart.
  EXPECT_EQ(e.w.ndsp, -1);

  // A fall of the level: only a quarter of it is accepted, the clock moves back.
  const double t1 = e.w.t1, t2 = e.w.t2, t3 = e.w.t3;
  e.w.dt = 130;
  e.w.da = 13;
  e.w.ndsp = 1;
  e.ATTFCDSP();
  // The damped level is 14 - 0.25 x 1 = 13.75, which the model reaches at 13.75 / 20 x 39.4286 =
  // 27.1071. The clock would read 37.6, so modoff moves back by the difference of 10.4929.
  EXPECT_NEAR(e.w.modoff, 89.5071, kTol4);
  EXPECT_NEAR(e.w.drt, 27.1071, kTol4);
  EXPECT_NEAR(e.w.rt, 27.1071, kTol4);
  EXPECT_EQ(e.w.dra, 13.75);
  // The damped level serves the calculation alone: ra and lsta keep the measured 13, and the next
  // change is judged against that.
  EXPECT_EQ(e.w.ra, 13);
  EXPECT_NEAR(e.w.t1, t1, 1e-9);
  EXPECT_NEAR(e.w.t2, t2, 1e-9);
  EXPECT_NEAR(e.w.t3, t3, 1e-9);
  EXPECT_NEAR(e.w.rul, 170.0357, kTol4);
  EXPECT_EQ(e.w.lsta, 13);
  EXPECT_EQ(e.w.idpt, 3);
}

TEST(EngineDuration, SmallFallIsNotDamped) {
  Engine e = AfterLinearFit();
  e.w.lsta = 0.7;
  e.w.da = 0.5;  // fall of 29 % but dra 0.5 <= 0.8
  e.w.dt = 111;
  e.w.ndsp = 1;
  e.ATTFCDSP();
  EXPECT_EQ(e.w.modoff, 100);
  // Normal branch: the clock limit of 4 x model time applies.
  EXPECT_NEAR(e.w.drt, 4.0 * ((35.2 / 20) * 0.5), 1e-12);
}

TEST(EngineDuration, SegmentThreeOverrun) {
  Engine e = DefaultEngine();
  e.w.PIFFSMOD = FFSCVX;
  e.OBISAPI();
  // OBISMOD is not called, so rises and durations are both set by hand; these rises are not those
  // of the convex table row.
  e.w.a1 = 20;
  e.w.a2 = 25;
  e.w.a3 = 55;
  e.w.t1 = 30;
  e.w.t2 = 45;
  e.w.t3 = 50;
  e.w.idpt = 30;
  e.w.dsp = 3;
  e.w.ndsp = 3;
  e.w.da = 99;
  e.w.lsta = 99;
  e.w.rt = 51;
  e.w.dt = 500;
  e.w.sdt = 500;
  e.ATTFCDSP();
  // The level within segment 3 is 99 - (20 + 25) = 54. The clock of 51 already exceeds t3 50, and
  // t3 grows just to 50.5, so rul turns slightly negative: 50.5 - 51.
  EXPECT_EQ(e.w.dra, 54);
  EXPECT_EQ(e.w.drt, 51);
  EXPECT_NEAR(e.w.t3, 50.5, 1e-12);
  EXPECT_NEAR(e.w.rul, -0.5, 1e-12);
  // The pair count stays at 30 instead of rising to 31.
  EXPECT_EQ(e.w.idpt, 30);
}

TEST(EngineDuration, NegativeClockIsSevere) {
  Engine e = AfterLinearFit();
  // The time equals sdt, so nothing is added and the clock stays at -10. The update must stop
  // before it changes any duration, rul, the last level or the pair count.
  e.w.rt = -10;
  e.w.dt = 110;
  e.w.da = 14;
  e.w.ndsp = 1;
  const double rul = e.w.rul;
  e.ATTFCDSP();
  EXPECT_EQ(e.io.RC0, kRcSevere);
  EXPECT_EQ(e.io.RS0, ABNORME + 12);
  EXPECT_EQ(e.w.rul, rul);
  EXPECT_EQ(e.w.lsta, 0);
  EXPECT_EQ(e.w.idpt, 1);
  EXPECT_EQ(e.w.ndsp, 1);
  EXPECT_EQ(e.w.t1, 35.2);
}

TEST(EngineDuration, ToleranceTightensForTheLinearModel) {
  // idpt 25: tolerance 0.03375 in segment 1. A change of 3 % passes whole,
  // 4 % is limited (0.75 of it, within the level step's bound).
  struct Case {
    double drt_ratio, want_factor;
  };
  for (const Case& c : {Case{1.03, 1.0}, Case{1.04, 0.75}}) {
    Engine e = RunningLinear();
    e.w.idpt = 25;
    e.w.dsp = 1;
    e.w.ndsp = 1;
    e.w.t1 = 40;
    e.w.lsta = 0;
    e.w.da = 10;  // g 0.1: bound (0.1 x 8.5) x 40 = 34
    // The model reaches level 10 after 20 time units, so the ratio carries over directly to t1.
    // Both rows end at 41.2: 40 + 1.2 taken whole, and 40 + 0.75 x 1.6 after limiting.
    e.w.rt = 20 * c.drt_ratio;
    e.w.dt = e.w.sdt = 10;
    e.ATTFCDSP();
    const double h = 40 * c.drt_ratio - 40;
    EXPECT_NEAR(e.w.t1, 40 + h * c.want_factor, 1e-9) << c.drt_ratio;
  }
}

// ---- Prognostic outputs.

TEST(EngineInfo, BlendedStateOfHealth) {
  struct Case {
    int model, dsp, idpt;
    double soh;
  };
  // The new value is 100 x rul / ptof = 89.4483. In segment 1 of the linear model it is blended
  // with the old 98, whose weight falls from 2/3 at idpt 2 to 1/2 at 12, 1/3 at 25 and none at 30.
  // In segment 2, and in the convex row, the new value is taken as it is.
  const std::vector<Case> cases = {
      {FFSLIN, 1, 2, 95.1494},  {FFSLIN, 1, 12, 93.7241}, {FFSLIN, 1, 25, 92.2989},
      {FFSLIN, 1, 30, 89.4483}, {FFSLIN, 2, 2, 89.4483},  {FFSCVX, 1, 2, 89.4483},
  };
  for (const Case& c : cases) {
    Engine e = RunningLinear();
    e.w.PIFFSMOD = c.model;
    e.w.dsp = c.dsp;
    e.w.idpt = c.idpt;
    e.w.soh = 98;
    e.w.dt = 120;
    e.w.dtoff = 100;
    e.w.rul = 169.5429;
    e.w.bdtime = 110;
    e.ATTFINFO();
    // The whole life is the time since dtoff plus the remaining life: (120 - 100) + 169.5429.
    EXPECT_NEAR(e.w.ptof, 189.5429, kTol4);
    EXPECT_NEAR(e.io.SOH, c.soh, kTol4) << c.model << " " << c.dsp << " " << c.idpt;
    EXPECT_EQ(e.io.PH, e.w.ptof);
    EXPECT_EQ(e.io.RUL, 169.5429);
    EXPECT_EQ(e.io.BD, 110);
    EXPECT_EQ(e.w.pdt, 120);
  }
}

TEST(EngineInfo, HealthyPairTakesTheModelTime) {
  Engine e = RunningLinear();
  e.w.soh = 100;
  e.w.rul = 200;
  // With no model time in hand PITTFF stands in, so ptof is 150 although rul says 200.
  e.w.tst = 0;
  e.w.PITTFF = 150;
  e.w.dsp = 2;
  e.ATTFINFO();
  EXPECT_EQ(e.w.ptof, 150);
  e.w.soh = 100;
  e.w.tst = 180;
  e.w.rul = 180;
  e.ATTFINFO();
  EXPECT_EQ(e.w.ptof, 180);
  EXPECT_EQ(e.io.SOH, 100);
  EXPECT_EQ(e.io.PH, 180);  // PH is rul while soh is 100
}

TEST(EngineInfo, FailureOutputs) {
  // The failure rule turned pflag 1 into 3 and set rul -5.
  Engine e = RunningLinear();
  e.w.pflag = 3;
  e.w.rul = -5;
  e.w.eol = 0;
  e.w.ptof = 189.5;
  e.w.bd = 110;
  e.w.dt = 120;
  e.ATTFINFO();
  EXPECT_EQ(e.io.RUL, -5);
  EXPECT_EQ(e.io.SOH, 0);
  EXPECT_EQ(e.io.PH, 189.5);
  // The end of life is the onset plus the whole life: 110 + 189.5.
  EXPECT_EQ(e.io.EOL, 299.5);
  // The negative value is reported once. The stored rul goes back to 0, so later pairs of a failed
  // node report 0.
  EXPECT_EQ(e.w.rul, 0);

  // rul running out in a fit: failure is declared here, at the pair's time.
  Engine f = RunningLinear();
  f.w.pflag = 1;
  // Onset plus life would give 10 + 50 = 60, but a failure declared in this step takes the time of
  // the pair, 77.
  f.w.rul = 0;
  f.w.ptof = 50;
  f.w.bd = 10;
  f.w.dt = 77;
  f.ATTFINFO();
  EXPECT_EQ(f.io.RUL, 0);
  EXPECT_EQ(f.w.pflag, 3);
  EXPECT_EQ(f.io.EOL, 77);

  // A computed end of life below 0 is replaced by the pair's time.
  Engine g = RunningLinear();
  g.w.pflag = 3;
  g.w.rul = -1;
  g.w.ptof = 10;
  g.w.bd = -30;
  g.w.dt = 5;
  g.ATTFINFO();
  EXPECT_EQ(g.io.EOL, 5);
}

// ---- Re-arm and entry.

TEST(EnginePrognosis, ReArmAfterReversal) {
  Engine e = RunningLinear();
  e.w.t1 = 35;
  e.w.t2 = 45;
  e.w.t3 = 100;
  e.w.degrade = 1;
  e.w.pflag = 1;
  e.w.bd = 50;
  e.w.bdtime = 50;
  e.w.eol = 0;
  // A level below 0 on a node with a declared degradation triggers the restart. Unlike the healthy
  // branch of ATTFRULE, this one clears the onset time bd as well.
  e.io.FFIN = -0.5;
  e.io.DT = 140;
  e.OBPRGP();
  // The remaining life is the sum of the fitted durations, 35 + 45 + 100, and not PITTFF.
  EXPECT_EQ(e.io.RUL, 180);
  EXPECT_EQ(e.io.PH, 180);
  EXPECT_EQ(e.io.SOH, 100);
  EXPECT_EQ(e.io.BD, 0);
  EXPECT_EQ(e.io.EOL, 0);
  EXPECT_EQ(e.w.pdt, 140);
  EXPECT_EQ(e.w.sdt, 140);
  EXPECT_EQ(e.w.pda, -0.5);
  EXPECT_EQ(e.w.pflag, -1);
  EXPECT_EQ(e.w.degrade, 0);
  EXPECT_EQ(e.w.bd, 0);
  EXPECT_EQ(e.w.t1, 35);  // the fitted model survives
  EXPECT_EQ(e.w.dt, 0);   // cleared by the state initialisation
}

TEST(EngineEntry, RefusedCallHandsBackOnlyTheCodes) {
  AW aw;
  initAW(&aw);
  // 2 is not accepted as a status. FDNM 30 is out of range too, and its staying at 30 shows that
  // the call is refused before any parameter is repaired.
  aw.PLSTAT = 2;
  aw.FDNM = 30;
  aw.rul = 17;
  IOB iob;
  iob.DT = 5;
  iob.DA = 6;
  iob.RUL = 42;
  iob.SOH = 77;
  iob.FFIN = 3;
  // The outputs are separate objects here, so an unwanted copy of the working state would show up
  // in the marker t1.
  AW out_aw = aw;
  out_aw.t1 = 123;  // must not be overwritten
  IOB out_iob = iob;
  Engine e;
  EXPECT_EQ(e.OLBEK22(aw, iob, &out_aw, &out_iob), kRcRefused);
  EXPECT_EQ(out_iob.RC0, kRcRefused);
  EXPECT_EQ(out_iob.RS0, PLSTATSE);
  EXPECT_EQ(out_iob.RC1, kRcRefused);
  EXPECT_EQ(out_iob.RS1, PLSTATSE);
  EXPECT_EQ(out_iob.RUL, 42);
  EXPECT_EQ(out_iob.SOH, 77);
  EXPECT_EQ(out_iob.FFIN, 3);
  EXPECT_EQ(out_iob.DT, 5);
  EXPECT_EQ(out_aw.t1, 123);
  EXPECT_EQ(out_aw.FDNM, 30);
  EXPECT_EQ(out_aw.PLSTAT, 2);
}

TEST(EngineEntry, FirstCallStartsTheNode) {
  AW aw;
  initAW(&aw);
  // Both parameters are repaired with warnings, yet the caller sees 0, because the state
  // initialisation that follows clears the codes.
  aw.FDNM = 30;
  aw.FDPTS = -3;
  IOB iob;
  iob.DT = 1;
  iob.DA = 1;
  Engine e;
  EXPECT_EQ(e.OLBEK22(aw, iob, &aw, &iob), 0);
  EXPECT_EQ(aw.PLSTAT, 1);
  EXPECT_EQ(aw.FDNM, 5.0);
  EXPECT_EQ(aw.FDPTS, 3);
  EXPECT_EQ(aw.tst, 200);
  EXPECT_EQ(aw.t1, 40);
  EXPECT_EQ(aw.t2, 50);
  EXPECT_EQ(aw.t3, 200 * 0.55);
  EXPECT_EQ(aw.a1, 20);
  EXPECT_EQ(aw.a2, 25);
  EXPECT_EQ(aw.a3, 55);
  EXPECT_EQ(iob.RC0, 0);
  EXPECT_EQ(iob.RS0, 0);
  EXPECT_EQ(iob.RC1, 0);
  EXPECT_EQ(iob.RS1, 0);
  // The first sample also forms the baseline, so it lies inside the margin and the node counts as
  // healthy with the full model time left.
  EXPECT_EQ(iob.SOH, 100);
  EXPECT_EQ(iob.RUL, 200);

  // A running node is not validated again.
  aw.FDNM = 30;
  iob.DT = 2;
  EXPECT_EQ(e.OLBEK22(aw, iob, &aw, &iob), 0);
  EXPECT_EQ(aw.FDNM, 30);
  EXPECT_EQ(aw.FDPTS, 3);
}

TEST(EngineEntry, SevereCodeOfTheFitReachesTheCaller) {
  // A running node whose segment clock is negative: the duration update
  // raises (12, 912) after the codes were cleared by ATTFRULE.
  AW aw;
  initAW(&aw);
  aw.PLSTAT = 1;
  aw.PIFFSMOD = FFSCVX;  // ffin equals ffs
  aw.FDCPTS = 1;         // fixed baseline FDC 1
  aw.FDPTS = 1;
  aw.fdnom = 1;
  aw.a1 = 20;
  aw.a2 = 45;
  aw.a3 = 35;
  aw.t1 = 60;
  aw.t2 = 90;
  aw.t3 = 50;
  aw.tst = 200;
  aw.dsp = 1;
  aw.sdsp = 1;
  aw.idpt = 3;
  aw.pflag = 1;
  aw.dtoff = 5;
  // DT equals sdt, so no time is added and the segment clock remains at -10, which the duration
  // update rejects.
  aw.rt = -10;
  aw.sdt = 20;
  aw.rul = 150;
  aw.soh = 90;
  IOB iob;
  iob.DT = 20;
  iob.DA = 1.12;  // ffp 0.07, ffs 10: segment 1
  Engine e;
  EXPECT_EQ(e.OLBEK22(aw, iob, &aw, &iob), kRcSevere);
  EXPECT_EQ(iob.RC0, 12);
  EXPECT_EQ(iob.RS0, 912);
  EXPECT_EQ(iob.RC1, 12);
  EXPECT_EQ(iob.RS1, 912);
  EXPECT_NEAR(iob.FFIN, 10, 1e-9);
  EXPECT_EQ(aw.rt, -10);  // stored as the update left it
  EXPECT_EQ(aw.idpt, 3);
  EXPECT_EQ(aw.rul, 150);
  EXPECT_EQ(iob.RUL, 150);
  EXPECT_EQ(aw.pdt, 20);  // ATTFINFO ran
}

// ---- Whole trajectories.

struct Trace {
  std::vector<IOB> rows;
  std::vector<AW> states;
};

// Feeds DA = f(t) for t = 1..n to a fresh node of the given model.
Trace Feed(int model, int n, const std::function<double(int)>& f) {
  AW aw;
  // The out-of-the-box PLSTAT is left in place, so the first call starts the node and sets up the
  // chosen model.
  initAW(&aw);
  aw.PIFFSMOD = model;
  IOB iob;
  Engine e;
  Trace tr;
  for (int t = 1; t <= n; ++t) {
    iob.DT = t;
    iob.DA = f(t);
    e.OLBEK22(aw, iob, &aw, &iob);
    // A copy is taken after each call, so index i holds the pair with time i + 1. The tests depend
    // on this shift, for example when bd is expected to be onset + 1.
    tr.rows.push_back(iob);
    tr.states.push_back(aw);
  }
  return tr;
}

// Healthy at 100 for 20 pairs, then a slow linear rise (failure level 175).
double SlowRise(int t) { return t <= 20 ? 100.0 : 100.0 + 0.5 * (t - 20); }

// The parameter is the model number, so the same lifecycle is required of each of the six models.
class EngineTrajectory : public ::testing::TestWithParam<int> {};

TEST_P(EngineTrajectory, SlowRiseUntilFailure) {
  const int model = GetParam();
  const Trace tr = Feed(model, 260, SlowRise);
  // Healthy phase: flag -1 after the first pair, full health.
  for (int i = 1; i < 20; ++i) {
    EXPECT_EQ(tr.states[i].pflag, -1) << i;
    EXPECT_EQ(tr.rows[i].SOH, 100) << i;
    EXPECT_EQ(tr.rows[i].RUL, tr.states[i].tst) << i;
  }
  // The onset is declared once, on the first degraded pair.
  int onset = -1;
  for (int i = 0; i < 260; ++i) {
    if (tr.states[i].degrade == 1) {
      onset = i;
      break;
    }
  }
  // A fatal check, because onset indexes the vectors below and is -1 if nothing was declared. With
  // the baseline at 100 the margin ends at 105, which the signal reaches at t 30.
  ASSERT_GT(onset, 20);
  EXPECT_EQ(tr.states[onset].pflag, 1);
  EXPECT_EQ(tr.states[onset].bd, onset + 1);
  EXPECT_EQ(tr.rows[onset].BD, onset + 1);
  EXPECT_LT(tr.rows[onset].SOH, 100);
  // Failure is reached and then held.
  int failed = -1;
  for (int i = onset; i < 260; ++i) {
    if (tr.states[i].pflag == 3) {
      failed = i;
      break;
    }
  }
  ASSERT_GT(failed, onset) << "model " << model;
  const double eol = tr.rows[failed].EOL;
  EXPECT_GT(eol, tr.states[onset].bd);
  EXPECT_NEAR(eol, 170, 1.5);  // the signature reaches 100 at t 170
  for (int i = failed; i < 260; ++i) {
    EXPECT_EQ(tr.states[i].pflag, 3) << i;
    EXPECT_EQ(tr.rows[i].SOH, 0) << i;
    EXPECT_EQ(tr.rows[i].EOL, eol) << i;
    // The pair that detects the failure may report a negative RUL; from the next pair on it has to
    // be exactly 0.
    if (i > failed) {
      EXPECT_EQ(tr.rows[i].RUL, 0) << i;
    }
    EXPECT_EQ(tr.rows[i].RC0, 0) << i;
  }
  // The state of health fell overall while degrading, and the model kept its
  // rises while its durations were refitted.
  EXPECT_LT(tr.rows[failed - 1].SOH, tr.rows[onset].SOH);
  // Model numbers start at 1 and the table at 0.
  const ModelRow& row = kModelTable[model - 1];
  const AW& last = tr.states.back();
  EXPECT_EQ(last.a1, row.a1);
  EXPECT_EQ(last.a2, row.a2);
  EXPECT_EQ(last.a3, row.a3);
  // The sum is grouped this way on purpose of an exact comparison: floating-point addition in
  // another order may differ in the last bit.
  EXPECT_EQ(last.tst, (last.t1 + last.t2) + last.t3);
  EXPECT_GT(last.idpt, 1);
}

INSTANTIATE_TEST_SUITE_P(Models, EngineTrajectory, ::testing::Values(1, 2, 3, 4, 5, 6),
                         [](const auto& info) { return "PIFFSMOD" + std::to_string(info.param); });

TEST(EngineTrajectoryReversal, RecoveryRestartsThePrognosis) {
  // Rise for 40 pairs, then back to the healthy level.
  const Trace tr = Feed(FFSLIN, 120, [](int t) {
    if (t <= 20) return 100.0;
    if (t <= 60) return 100.0 + 0.5 * (t - 20);
    if (t <= 90) return 100.0;
    return 100.0 + 0.5 * (t - 90);
  });
  // Index 59 is t 60, the top of the first rise at 120; index 89 is the end of the healthy stretch
  // and index 119 the end of the second rise at 115.
  const AW& degraded = tr.states[59];
  EXPECT_EQ(degraded.pflag, 1);
  EXPECT_EQ(degraded.degrade, 1);
  const double bd = degraded.bd;
  EXPECT_GT(bd, 20);
  EXPECT_LT(tr.rows[59].SOH, 100);
  // Back to healthy: the prognosis restarts, the onset time stays.
  const AW& healthy = tr.states[89];
  EXPECT_EQ(healthy.pflag, -1);
  EXPECT_EQ(healthy.degrade, 0);
  EXPECT_EQ(healthy.dtoff, 0);
  // The recovery runs through the healthy branch of ATTFRULE, which clears degrade but not bd.
  EXPECT_EQ(healthy.bd, bd);
  EXPECT_EQ(tr.rows[89].SOH, 100);
  EXPECT_EQ(tr.rows[89].RUL, healthy.tst);
  EXPECT_EQ(tr.rows[89].PH, healthy.tst);
  // A second rise is fitted again but not declared a new onset.
  const AW& again = tr.states[119];
  EXPECT_EQ(again.pflag, 1);
  EXPECT_EQ(again.degrade, 0);
  EXPECT_EQ(again.bd, bd);
  // The time reference has to come from the second healthy stretch. An older one would count the
  // first rise and the recovery as part of the new degradation.
  EXPECT_GT(again.dtoff, 90);
  EXPECT_LT(tr.rows[119].SOH, 100);
}

}  // namespace
}  // namespace olbek::engine
