// Displacement models fitted to a pixel's time series.
//
// Each model is a class derived from NORV_KALVO::InverseKalvoModelling. It
// holds its parameter constraints and start values, the samples of one pixel
// (dates as day numbers since 1970-01-01, values), the fitted coefficients
// and the residuals, and fits itself with the bounded least-squares fitter
// (mpfit) through a residual function of its own.
//
// Life of a model: the module set-up makes one prototype per enabled model
// (resetStartValues, setLimits, setFixed, setName); the per-pixel fit gives
// each worker thread one clone of the prototype, kept while it fits the
// model's pixels of a block. For every pixel the worker refills its clone's
// samples, start values, null value and residual buffer, clears its
// coefficients, calls fit once and reads mFitResult, mResiduals,
// mCoefficients and, on request, getFittedSeries; the clone keeps its
// fitter storage from one pixel to the next. Clones share nothing with each
// other or with the prototype, so clones on different threads fit side by
// side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/mpfit.h"

namespace NORV_KALVO {

// The evaluation limit of one fit: the evaluation that reaches it returns -1
// and so stops the fitter.
inline constexpr int kModelCallLimit = 1000;
// The iteration limit the models give the fitter (never reached first: 1000
// iterations take more than kModelCallLimit evaluations).
inline constexpr int kModelMaxIterations = 1000;

// What a model hands to its residual function through the fitter's
// private-data argument. Only ModelM fills the external fields.
struct ModelFitData {
  const double* dates = nullptr;           // sample dates (day numbers)
  const double* values = nullptr;          // sample values
  const double* externalDates = nullptr;   // external series dates (day numbers)
  const double* externalValues = nullptr;  // external series values
  int externalCount = 0;
  int* callCounter = nullptr;              // evaluations made so far in this fit
  int callLimit = kModelCallLimit;         // the evaluation that reaches it stops the fit
  // Set when the external dates never decrease: the bracketing pair is then
  // found by bisection (the same pair the scan in series order finds).
  bool externalDatesSorted = false;
  // Periodical model only: when present, room for one sine per sample. The
  // residual function keeps there the sines of the last phase and period it
  // evaluated and reuses them while both stay the same, bit for bit: the
  // Jacobian's columns of the offset, rate and amplitude move no sine
  // argument. Cleared (sinesValid false) for every fit.
  double* sines = nullptr;
  double sinesShift = 0.0;
  double sinesPeriod = 0.0;
  bool sinesValid = false;
};

// Residual functions (mp_func): dy[i] = y[i] - model(t[i]). They count their
// calls in the ModelFitData counter and return -1 from the call that reaches
// the limit, 0 before it.
int residualLinear(int m, int n, double* p, double* dy, double** dvec, void* vars);
int residualQuadratic(int m, int n, double* p, double* dy, double** dvec, void* vars);
int residualPeriodical(int m, int n, double* p, double* dy, double** dvec, void* vars);
int residualPhenomenological(int m, int n, double* p, double* dy, double** dvec, void* vars);

// The periodical model's linear form at a given period: offset, rate, sine
// and cosine terms. A series with fewer samples gets no start from its data.
inline constexpr int kPeriodicalLinearTerms = 4;

// Start values of a periodical fit derived from the samples (theDates as day
// numbers, theValues, theCount of each). With the period at a candidate
// value P the model is linear in its other terms, a0 + a1*t/365 +
// b*sin(2*pi*t/P) + c*cos(2*pi*t/P): that least-squares problem is solved in
// closed form, in double, with time centred on the series and scaled by its
// half span. A fixed period is the only candidate. A free period between two
// limits in force is searched on a grid of candidates even in frequency,
// spaced so that the phase of a signal drifts by at most a quarter of a
// cycle across the series' span from one candidate to the next; the
// candidate with the lowest residual is then refined between its neighbours
// until the periods left between the two disagree on the phase across the
// span by at most a two-hundredth of a cycle (with an open range, the period
// of theFixedValues is the one candidate).
// (b, c) becomes an amplitude and a phase of the model's own form: of the
// equivalent forms (A with phase f, -A with f + P/2, each shifted by whole
// periods) the one inside the amplitude limits and farthest from the phase
// limits. Every free value is then clamped into its limits (lower first); a
// fixed parameter takes its value from theFixedValues. thePars may be null
// (free and unlimited). False, with theStart untouched, when the series has
// fewer than kPeriodicalLinearTerms samples, no time span, or no candidate
// whose linear form can be solved.
bool periodicalDataStart(const double* theDates, const double* theValues, std::size_t theCount, const mp_par* thePars,
                         const double* theFixedValues, double* theStart);

// The phenomenological model's linear form at a given shift: offset, rate
// and weight of the external series. A series with fewer samples gets no
// start from its data.
inline constexpr int kPhenomenologicalLinearTerms = 3;

// Start values of a phenomenological fit derived from the samples (theDates
// as day numbers, theValues, theCount of each) and the external series
// (theExternalDates, theExternalValues, theExternalCount of each), E as the
// residual function interpolates it. With the shift a3 at a given value the
// model is linear in a0, a1 and a2, and that least-squares problem is
// solved in closed form within their limits (a fixed coefficient held at
// its value from theFixedValues) over the samples whose shifted date E
// brackets: the others have a zero residual in the model as well. The
// start is the shift, with its a0, a1 and a2, whose sum of squares is the
// lowest (the lower shift on a tie) of these candidates:
// - external dates rising throughout: the whole days of the shift's range,
//   its ends, and the optimum of every segment between two whole days.
//   Within a segment (shift = day + lambda) every sample's E is linear in
//   lambda, E = A + lambda*D, so the sum of squares has no kink there, and
//   with c = a2*lambda the model is linear in a0, a1, a2 and c: those least
//   squares (no limits) give the segment's optimum, lambda = c/a2, and a
//   lower bound of its sum. Segments are taken in rising order of their
//   bounds until the bound reaches the lowest sum found.
// - otherwise (E may jump at a repeated or out-of-order date), or over more
//   than kMaxShiftCandidates days (or samples and shifts reaching over more
//   than 65536 days of the series): the ends of the range and the whole and
//   half days between, or kMaxScannedShifts shifts spread evenly over it.
// The range is the shift's limits; an open side ends where every sample
// still meets the series (both sides open: the shifts over which series and
// samples overlap most), and shifts at which no sample meets it are left
// out; a fixed shift is the one candidate. Only shifts at which the linear
// form of the coefficients that are not fixed can be solved count. Every
// value of the start is clamped into its limits (lower first). thePars may
// be null (free and unlimited). theSquares receives the start's sum of
// squares; the working storage is theStorage when given (kept from call to
// call). False, with theStart untouched, when the series has fewer than
// kPhenomenologicalLinearTerms samples or no shift counts.
inline constexpr int kMaxShiftCandidates = 1024;
inline constexpr int kMaxScannedShifts = 64;
// Working storage of phenomenologicalDataStart, kept by its owner from call
// to call.
struct ShiftSearchStorage {
  std::vector<double> values;
  std::vector<std::size_t> order;
  std::vector<std::int64_t> offsets;
};
bool phenomenologicalDataStart(const int* theDates, const double* theValues, std::size_t theCount,
                               const int* theExternalDates, const double* theExternalValues,
                               std::size_t theExternalCount, const mp_par* thePars, const double* theFixedValues,
                               double* theStart, double& theSquares, ShiftSearchStorage* theStorage = nullptr);

class InverseKalvoModelling {
 public:
  InverseKalvoModelling();
  virtual ~InverseKalvoModelling();
  // A model is copied only through clone (mFitResult points into the
  // model's own residual buffer).
  InverseKalvoModelling(const InverseKalvoModelling&) = delete;
  InverseKalvoModelling& operator=(const InverseKalvoModelling&) = delete;

  // Fits the model to mDates/mValues; returns the fitter's status (above 0
  // is success) and appends one coefficient per parameter whatever the status.
  virtual int fit() = 0;
  // Appends, for each sample of the last fit, the fitted value and its date.
  virtual void getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) = 0;
  // Parameter count, fixed parameters included.
  virtual int getNParams() = 0;
  virtual bool setNCoefs(int theNCoefs) = 0;
  virtual int getNCoefs() = 0;
  virtual bool setName(const std::string& theName) = 0;
  virtual std::string getName() = 0;
  // A new model of the same class (its own name and coefficient count) with
  // copies of this one's parameter records and start values, nothing else.
  virtual std::unique_ptr<InverseKalvoModelling> clone() = 0;

  // getNParams start values of 1.0.
  void resetStartValues();
  // getNParams parameter records, free and unlimited; marks the records set.
  void resetParameterInfo();
  void setParameterInfo(std::vector<mp_par> theInfo);
  void setStartValues(std::vector<double> theStartValues);
  // Holds parameter theIndex fixed at theValue (as its start value).
  void setFixed(int theIndex, bool theFixed, double theValue);
  void setLimits(int theIndex, bool theLowerLimited, bool theUpperLimited, double theLower, double theUpper);

  std::vector<float> mCoefficients;
  mp_result mFitResult{};
  std::vector<double> mResiduals;  // one per sample; fit grows it to the sample count if shorter
  std::vector<mp_par> mParameterInfo;
  bool mParameterInfoSet = false;
  std::vector<double> mStartValues;
  std::vector<int> mDates;
  std::vector<float> mValues;
  std::vector<int> mExternalDates;
  std::vector<float> mExternalValues;
  float mNullValue = 0.0f;
  double mXTol = 1e-5;
  double mGTol = 1e-5;
  double mFTol = 1e-5;

 protected:
  // Storage of the fit kept from one fit to the next (a model fits one
  // pixel after another on one thread): the fitter's working block and the
  // parameters, samples and external series as doubles.
  mp_workspace mFitterWorkspace;
  std::vector<double> mFitScratch;
  std::vector<mp_par> mPaddedParameterInfo;

  // Where the last fitWith left its arrays (in mFitScratch): the parameters
  // as the fitter returned them, the sample count, the parameter records the
  // fitter used, and what the residual function was given (the samples as
  // doubles, the external series when passed, the room for sines when asked
  // for; its call counter belongs to that fit alone).
  struct FitArrays {
    double* x = nullptr;
    std::size_t m = 0;
    mp_par* pars = nullptr;
    ModelFitData data;
  };
  FitArrays mFitArrays;
  std::vector<double> mSecondResiduals;  // residuals of the fit from a data start

  // The parameter records of a fit of theNParams parameters (missing ones
  // free and unlimited), or null without records.
  mp_par* parameterRecords(std::size_t theNParams);
  // The fitter configuration every model fit uses.
  mp_config fitterConfig() const;
  // The fit shared by all models: only the parameter count, the residual
  // function, whether the external series is passed and whether the
  // residual function gets room to keep its sines differ.
  int fitWith(mp_func theResidualFunction, int theNParams, bool theWithExternal, bool theWithSines = false);
  // The fit again from theStart, with the samples, the residual function's
  // data and the parameter records of the last fitWith. Its results replace
  // the first fit's (status theFirstStatus) only when it succeeds and either
  // the first failed or its sum of squared residuals is lower by more than
  // the fitter's relative tolerance mFTol: two fits that end at one optimum
  // differ by up to that much, and then the first stays, bit for bit. The
  // status of the fit kept.
  int keepBetterFit(int theFirstStatus, mp_func theResidualFunction, int theNParams, double* theStart);
  // The fitted series; theMarkZeroResiduals writes mNullValue where the
  // residual function left a zero residual (samples outside the external series).
  void appendFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates,
                          bool theMarkZeroResiduals) const;
};

// What every concrete model shares: its coefficient count and name, and a
// clone that is a fresh model of the same class with copies of this one's
// parameter records and start values.
template <class Derived>
class ModelOf : public InverseKalvoModelling {
 public:
  bool setNCoefs(int theNCoefs) override {
    mNCoefs = theNCoefs;
    return true;
  }
  int getNCoefs() override { return mNCoefs; }
  bool setName(const std::string& theName) override {
    mName = theName;
    return true;
  }
  std::string getName() override { return mName; }
  std::unique_ptr<InverseKalvoModelling> clone() override {
    auto aCopy = std::make_unique<Derived>();
    aCopy->setParameterInfo(mParameterInfo);
    aCopy->setStartValues(mStartValues);
    return aCopy;
  }

  int mNCoefs;
  std::string mName;

 protected:
  ModelOf(int theNCoefs, const char* theName) : mNCoefs(theNCoefs), mName(theName) {}
};

class ModelLinear final : public ModelOf<ModelLinear> {
 public:
  static constexpr int kNParams = 2;  // fixed parameters included
  ModelLinear();
  int fit() override;
  void getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) override;
  int getNParams() override;
};

class ModelQuadratic final : public ModelOf<ModelQuadratic> {
 public:
  static constexpr int kNParams = 3;  // fixed parameters included
  ModelQuadratic();
  int fit() override;
  void getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) override;
  int getNParams() override;
};

// The phase is circular but the fitter sees an interval: from the start
// values of 1.0 a fit can end against a phase limit, short of an optimum
// that lies across it. So fit runs twice: first from the start values, then
// from the start its samples give (periodicalDataStart), and keeps the fit
// whose residuals have the lower sum of squares, the first on a tie; a
// failed fit never wins over a successful one. Where the first fit wins,
// every result is the one it gave.
class ModelPeriodical final : public ModelOf<ModelPeriodical> {
 public:
  static constexpr int kNParams = 5;  // fixed parameters included
  ModelPeriodical();
  int fit() override;
  void getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) override;
  int getNParams() override;
};

// The phenomenological model, driven by an external measurement series
// (mExternalDates/mExternalValues), interpolated linearly at t - p[3]. Its
// sum of squares has a kink wherever a shifted sample date crosses a date
// of the series, and a fit from the start values can end in a local
// minimum of the shift. So fit runs a second time from the start its
// samples give (phenomenologicalDataStart) and keeps the better fit as the
// periodical model does; the second fit is run only when that start's own
// sum of squares already lies below the first fit's by more than the
// fitter's relative tolerance (the start is the best of every segment's
// optimum, so no fit from it could otherwise be kept). Where the first fit
// wins, every result is the one it gave.
class ModelM final : public ModelOf<ModelM> {
 public:
  static constexpr int kNParams = 4;  // fixed parameters included
  ModelM();
  int fit() override;
  void getFittedSeries(std::vector<float>& theValues, std::vector<int>& theDates) override;
  int getNParams() override;

 private:
  ShiftSearchStorage mShiftSearch;  // working storage of the data start
};

}  // namespace NORV_KALVO
