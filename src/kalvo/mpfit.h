// Bounded non-linear least-squares fitter.
//
// Finds the parameters that minimise the sum of squares of m residuals
// computed by a caller's function of n parameters, by the Levenberg-Marquardt
// method of MINPACK-1 (forward-difference Jacobian, QR factorisation with
// column pivoting, a trust region steered by the Levenberg-Marquardt
// parameter), extended with parameter constraints: any parameter may be held
// fixed and any may be kept above a lower limit, below an upper limit or both.
//
// A call keeps no state between calls. It writes the caller's value array
// and result record and, in the form that takes one, the caller's workspace
// (its working storage, cleared before use, so the results are those of a
// call without it); calls on different threads, each with its own data and
// workspace, run side by side.
#pragma once

#include <cstddef>

// Status values returned by mpfit.
enum : int {
  MP_ERR_INPUT = 0,        // user function stopped the first or a derivative evaluation
  MP_ERR_FUNC = -17,       // no user function
  MP_ERR_NPOINTS = -18,    // m below 1 or no value array
  MP_ERR_NFREE = -19,      // n below 1 or no free parameter
  MP_ERR_MEMORY = -20,     // memory exhausted
  MP_ERR_INITBOUNDS = -21, // a start value lies outside its limits
  MP_ERR_BOUNDS = -22,     // a free parameter with lower limit at or above its upper limit
  MP_ERR_DOF = -24,        // fewer residuals than free parameters

  MP_OK_CHI = 1,    // relative reduction of the sum of squares at most ftol
  MP_OK_PAR = 2,    // relative change of the parameters at most xtol
  MP_OK_BOTH = 3,   // both of the above
  MP_OK_DIR = 4,    // residuals orthogonal to the Jacobian's columns within gtol
  MP_MAXITER = 5,   // maxiter iterations or maxfev evaluations reached
  MP_FTOL = 6,      // ftol too small: no further reduction possible
  MP_XTOL = 7,      // xtol too small: no further improvement possible
  MP_GTOL = 8,      // gtol too small: orthogonal to machine precision
};

// Constants of the method (seven-digit values, deliberately not the exact
// limits of a double: the results depend on them).
inline constexpr double MP_MACHEP0 = 2.220446e-16;
inline constexpr double MP_DWARF = 2.2250739e-308;
inline constexpr double MP_GIANT = 1.7976931e+308;

// One record per parameter.
struct mp_par {
  int fixed;            // non-zero: the parameter keeps its start value
  int limited[2];       // lower, upper limit in force (non-zero)
  double limits[2];     // lower, upper limit
  const char* parname;  // parameter name (not used by the fitter)
  double step;          // absolute finite-difference step; 0 = automatic (only automatic is supported)
  double relstep;       // relative finite-difference step; 0 = automatic (only automatic is supported)
  int side;             // finite-difference sidedness; 0 = automatic one-sided (only automatic is supported)
  int deriv_debug;      // not supported
  double deriv_reltol;  // not supported
  double deriv_abstol;  // not supported
};

// User function: fills fvec with the m residuals at the n parameter values x
// (fixed ones included). dvec is always null (derivatives are computed by
// the fitter). A negative result stops the fit; 0 lets it go on.
using mp_func = int (*)(int m, int n, double* x, double* fvec, double** dvec, void* private_data);

// Iteration callback (accepted for layout; never called).
using mp_iterproc = int (*)(mp_func funct, void* private_data, int m, int n, double* x, double* fvec,
                            double* xerror, int iteration, double fnorm);

// Configuration. A field that is 0 (or not a number) takes its default.
struct mp_config {
  double ftol;          // relative chi-square tolerance; default 1e-10
  double xtol;          // relative parameter tolerance; default 1e-10
  double gtol;          // orthogonality tolerance; default 1e-10
  double epsfcn;        // relative function precision for the finite differences; default MP_MACHEP0
  double stepfactor;    // initial step bound factor; default 100
  double covtol;        // rank tolerance of the covariance; default 1e-14
  int maxiter;          // maximum iterations; 0 or below: 200
  int maxfev;           // maximum function evaluations; 0 or below: no limit
  int nprint;           // above 0: evaluate once more at the final values; below 0: 1
  int douserscale;      // not supported: scaling is always taken from the Jacobian
  int nofinitecheck;    // not supported
  mp_iterproc iterproc; // not used
};

// Result record, filled for every status above 0 and for a stop of the user
// function during a trial step; left as passed otherwise.
struct mp_result {
  double bestnorm;   // final chi-square
  double orignorm;   // chi-square at the start values
  int niter;         // 1 plus the number of accepted steps
  int nfev;          // number of calls of the user function
  int status;        // the status returned
  int npar;          // number of parameters
  int nfree;         // number of free parameters
  int npegged;       // number of parameters whose final value equals a limit in force
  int nfunc;         // number of residuals
  double* resid;     // when present, receives the final residuals (m values)
  double* xerror;    // when present, receives the parameter errors (n values)
  double* covar;     // when present, receives the covariance matrix (n*n values)
  char version[20];  // "1.2"
};

// Working storage of the fitter that a caller keeps from one fit to the next
// (one per thread): it grows to the largest problem fitted with it and is
// cleared before each fit, so a fit with it gives the same results as one
// without. Not shared between fits running at the same time.
class mp_workspace {
 public:
  mp_workspace() = default;
  mp_workspace(const mp_workspace&) = delete;
  mp_workspace& operator=(const mp_workspace&) = delete;
  ~mp_workspace();
  // theBytes zero bytes (at least one), reusing the block when it is large
  // enough; null when memory is exhausted.
  void* zeroed(std::size_t theBytes);
  std::size_t capacity() const { return mBytes; }

 private:
  void* mBlock = nullptr;
  std::size_t mBytes = 0;
};

// Fits xall (n start values in, best values out) to minimise the sum of
// squares of the m residuals of funct. pars and config may be null; result
// may be null. Returns the status (above 0 is success).
int mpfit(mp_func funct, int m, int npar, double* xall, mp_par* pars, mp_config* config,
          void* private_data, mp_result* result);
// The same with the caller's working storage (null: storage of its own for
// this call only).
int mpfit(mp_func funct, int m, int npar, double* xall, mp_par* pars, mp_config* config,
          void* private_data, mp_result* result, mp_workspace* workspace);

// Euclidean norm of x[0..n-1], guarded against underflow and overflow.
double mp_enorm(int n, const double* x);
