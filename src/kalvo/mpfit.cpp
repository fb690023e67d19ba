// Bounded Levenberg-Marquardt least-squares fitter (see mpfit.h).
//
// Matrices are stored column by column: element (i, j) of an m-row matrix is
// a[i + j*m]. Only the free parameters take part in the linear algebra; the
// user function always sees the full parameter vector.
#include "kalvo/mpfit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Larger and smaller of two values. A NaN in the second place comes through,
// so a residual that is not a number keeps the fit from reporting success.
inline double mpMax(double a, double b) { return a > b ? a : b; }
inline double mpMin(double a, double b) { return a < b ? a : b; }

constexpr double kP1 = 0.1;
constexpr double kP5 = 0.5;
constexpr double kP25 = 0.25;
constexpr double kP75 = 0.75;
constexpr double kP0001 = 1.0e-4;

// Working storage of one call: one zero-filled block of theDoubles doubles
// followed by theInts ints, taken from the caller's workspace.
class CWorkBlock {
 public:
  CWorkBlock(mp_workspace& theWorkspace, std::size_t theDoubles) : mWorkspace(theWorkspace), mDoubles(theDoubles) {}
  bool allocate(std::size_t theInts) {
    mBlock = mWorkspace.zeroed(mDoubles * sizeof(double) + theInts * sizeof(int));
    return mBlock != nullptr;
  }
  double* doubles(std::size_t theOffset) { return static_cast<double*>(mBlock) + theOffset; }
  int* ints(std::size_t theOffset) {
    return reinterpret_cast<int*>(static_cast<double*>(mBlock) + mDoubles) + theOffset;
  }

 private:
  mp_workspace& mWorkspace;
  void* mBlock = nullptr;
  std::size_t mDoubles = 0;
};

// Forward-difference Jacobian of the residuals over the free parameters.
// x is the full parameter vector (restored on return), fvec the residuals at
// x, wa a work array of m values. Returns the user function's negative
// result when it stops, else 0.
int mp_fdjac2(mp_func theFunc, int m, int npar, int nfree, const int* ifree, double* x,
              const double* fvec, double* fjac, double epsfcn, double* wa, void* thePrivate,
              int* nfev, const int* qulim, const double* ulim) {
  const double eps = std::sqrt(mpMax(epsfcn, MP_MACHEP0));
  for (int j = 0; j < nfree; ++j) {
    const int k = ifree[j];
    const double temp = x[k];
    double h = eps * std::fabs(temp);
    if (h == 0.0) h = eps;
    // Against the upper limit the difference is taken backwards, so the
    // trial value never passes the limit.
    if (qulim[j] && temp > ulim[j] - h) h = -h;
    x[k] = temp + h;
    const int iflag = theFunc(m, npar, x, wa, nullptr, thePrivate);
    ++*nfev;
    x[k] = temp;
    if (iflag < 0) return iflag;
    double* col = fjac + static_cast<std::size_t>(j) * m;
    for (int i = 0; i < m; ++i) col[i] = (wa[i] - fvec[i]) / h;
  }
  return 0;
}

// QR factorisation with column pivoting by Householder transformations of
// the m by n matrix a (leading dimension lda). On return the upper triangle
// of a holds R without its diagonal, which is in rdiag; the lower trapezoid
// holds the Householder vectors. acnorm receives the norms of the original
// columns, ipvt the permutation (column j of A*P is column ipvt[j] of A).
void mp_qrfac(int m, int n, double* a, int lda, int* ipvt, double* rdiag, double* acnorm, double* wa) {
  for (int j = 0; j < n; ++j) {
    acnorm[j] = mp_enorm(m, a + static_cast<std::size_t>(j) * lda);
    rdiag[j] = acnorm[j];
    wa[j] = rdiag[j];
    ipvt[j] = j;
  }
  const int minmn = std::min(m, n);
  for (int j = 0; j < minmn; ++j) {
    double* colj = a + static_cast<std::size_t>(j) * lda;
    // Bring the column of largest remaining norm into the pivot position.
    int kmax = j;
    for (int k = j; k < n; ++k) {
      if (rdiag[k] > rdiag[kmax]) kmax = k;
    }
    if (kmax != j) {
      double* colk = a + static_cast<std::size_t>(kmax) * lda;
      for (int i = 0; i < m; ++i) std::swap(colj[i], colk[i]);
      rdiag[kmax] = rdiag[j];
      wa[kmax] = wa[j];
      std::swap(ipvt[j], ipvt[kmax]);
    }
    // Householder transformation that reduces column j below the diagonal.
    double ajnorm = mp_enorm(m - j, colj + j);
    if (ajnorm != 0.0) {
      if (colj[j] < 0.0) ajnorm = -ajnorm;
      for (int i = j; i < m; ++i) colj[i] /= ajnorm;
      colj[j] += 1.0;
      // Apply it to the remaining columns and update their norms.
      for (int k = j + 1; k < n; ++k) {
        double* colk = a + static_cast<std::size_t>(k) * lda;
        double sum = 0.0;
        for (int i = j; i < m; ++i) sum += colj[i] * colk[i];
        const double temp = sum / colj[j];
        for (int i = j; i < m; ++i) colk[i] -= temp * colj[i];
        if (rdiag[k] != 0.0) {
          double t = colk[j] / rdiag[k];
          rdiag[k] *= std::sqrt(mpMax(0.0, 1.0 - t * t));
          t = rdiag[k] / wa[k];
          if (0.05 * t * t <= MP_MACHEP0) {
            rdiag[k] = mp_enorm(m - j - 1, colk + j + 1);
            wa[k] = rdiag[k];
          }
        }
      }
    }
    rdiag[j] = -ajnorm;
  }
}

// Solves the damped least-squares system A*x = b, D*x = 0 in the least-
// squares sense, given the QR factorisation A*P = Q*R (full upper triangle of
// r, leading dimension ldr), the diagonal D and Q^T*b. The strict lower
// triangle of r and sdiag receive the triangular factor S of
// P^T*(A^T*A + D*D)*P = S^T*S; the diagonal and upper triangle of r are kept.
void mp_qrsolv(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb,
               double* x, double* sdiag, double* wa) {
  auto R = [r, ldr](int i, int j) -> double& { return r[i + static_cast<std::size_t>(j) * ldr]; };
  // Copy R and Q^T*b, keep the diagonal of R in x.
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) R(i, j) = R(j, i);
    x[j] = R(j, j);
    wa[j] = qtb[j];
  }
  // Eliminate the diagonal matrix D by Givens rotations.
  for (int j = 0; j < n; ++j) {
    const int l = ipvt[j];
    if (diag[l] != 0.0) {
      for (int k = j; k < n; ++k) sdiag[k] = 0.0;
      sdiag[j] = diag[l];
      // The rotations modify only one element of Q^T*b beyond the first n,
      // which is initially zero.
      double qtbpj = 0.0;
      for (int k = j; k < n; ++k) {
        if (sdiag[k] == 0.0) continue;
        double sinv;
        double cosv;
        if (std::fabs(R(k, k)) < std::fabs(sdiag[k])) {
          const double cotan = R(k, k) / sdiag[k];
          sinv = kP5 / std::sqrt(kP25 + kP25 * cotan * cotan);
          cosv = sinv * cotan;
        } else {
          const double tanv = sdiag[k] / R(k, k);
          cosv = kP5 / std::sqrt(kP25 + kP25 * tanv * tanv);
          sinv = cosv * tanv;
        }
        R(k, k) = cosv * R(k, k) + sinv * sdiag[k];
        const double temp = cosv * wa[k] + sinv * qtbpj;
        qtbpj = -sinv * wa[k] + cosv * qtbpj;
        wa[k] = temp;
        for (int i = k + 1; i < n; ++i) {
          const double t = cosv * R(i, k) + sinv * sdiag[i];
          sdiag[i] = -sinv * R(i, k) + cosv * sdiag[i];
          R(i, k) = t;
        }
      }
    }
    sdiag[j] = R(j, j);
    R(j, j) = x[j];
  }
  // Solve the triangular system; a singular one gets a least-squares solution.
  int nsing = n;
  for (int j = 0; j < n; ++j) {
    if (sdiag[j] == 0.0 && nsing == n) nsing = j;
    if (nsing < n) wa[j] = 0.0;
  }
  for (int k = 0; k < nsing; ++k) {
    const int j = nsing - 1 - k;
    double sum = 0.0;
    for (int i = j + 1; i < nsing; ++i) sum += R(i, j) * wa[i];
    wa[j] = (wa[j] - sum) / sdiag[j];
  }
  for (int j = 0; j < n; ++j) x[ipvt[j]] = wa[j];
}

// Determines the Levenberg-Marquardt parameter par such that the solution x
// of A*x = b, sqrt(par)*D*x = 0 satisfies |D*x| within 10% of delta (or par
// is 0 and |D*x| is below 1.1*delta), in at most 10 iterations.
void mp_lmpar(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb,
              double delta, double* par, double* x, double* sdiag, double* wa1, double* wa2) {
  auto R = [r, ldr](int i, int j) -> double& { return r[i + static_cast<std::size_t>(j) * ldr]; };
  // Gauss-Newton direction; least-squares solution when R is singular.
  int nsing = n;
  for (int j = 0; j < n; ++j) {
    wa1[j] = qtb[j];
    if (R(j, j) == 0.0 && nsing == n) nsing = j;
    if (nsing < n) wa1[j] = 0.0;
  }
  for (int k = 0; k < nsing; ++k) {
    const int j = nsing - 1 - k;
    wa1[j] /= R(j, j);
    const double temp = wa1[j];
    for (int i = 0; i < j; ++i) wa1[i] -= R(i, j) * temp;
  }
  for (int j = 0; j < n; ++j) x[ipvt[j]] = wa1[j];

  // Accept the Gauss-Newton direction when it lies inside the trust region.
  int iter = 0;
  for (int j = 0; j < n; ++j) wa2[j] = diag[j] * x[j];
  double dxnorm = mp_enorm(n, wa2);
  double fp = dxnorm - delta;
  if (fp <= kP1 * delta) {
    *par = 0.0;
    return;
  }

  // Lower bound parl of the zero of the secular function (only for a
  // Jacobian of full rank; else 0).
  double parl = 0.0;
  if (nsing >= n) {
    for (int j = 0; j < n; ++j) {
      const int l = ipvt[j];
      wa1[j] = diag[l] * (wa2[l] / dxnorm);
    }
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < j; ++i) sum += R(i, j) * wa1[i];
      wa1[j] = (wa1[j] - sum) / R(j, j);
    }
    const double temp = mp_enorm(n, wa1);
    parl = ((fp / delta) / temp) / temp;
  }

  // Upper bound paru.
  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int i = 0; i <= j; ++i) sum += R(i, j) * qtb[i];
    wa1[j] = sum / diag[ipvt[j]];
  }
  const double gnorm = mp_enorm(n, wa1);
  double paru = gnorm / delta;
  if (paru == 0.0) paru = MP_DWARF / mpMin(delta, kP1);

  // Bring par into (parl, paru); a zero par becomes the gradient's ratio.
  *par = mpMax(*par, parl);
  *par = mpMin(*par, paru);
  if (*par == 0.0) *par = gnorm / dxnorm;

  for (;;) {
    ++iter;
    if (*par == 0.0) *par = mpMax(MP_DWARF, 0.001 * paru);
    const double sqpar = std::sqrt(*par);
    for (int j = 0; j < n; ++j) wa1[j] = sqpar * diag[j];
    mp_qrsolv(n, r, ldr, ipvt, wa1, qtb, x, sdiag, wa2);
    for (int j = 0; j < n; ++j) wa2[j] = diag[j] * x[j];
    dxnorm = mp_enorm(n, wa2);
    const double temp = fp;
    fp = dxnorm - delta;

    // Done when |D*x| is within 10% of delta, when the function keeps
    // falling below delta with no lower bound, or after 10 iterations.
    if (std::fabs(fp) <= kP1 * delta || (parl == 0.0 && fp <= temp && temp < 0.0) || iter == 10) break;

    // Newton correction.
    for (int j = 0; j < n; ++j) {
      const int l = ipvt[j];
      wa1[j] = diag[l] * (wa2[l] / dxnorm);
    }
    for (int j = 0; j < n; ++j) {
      wa1[j] /= sdiag[j];
      const double t = wa1[j];
      for (int i = j + 1; i < n; ++i) wa1[i] -= R(i, j) * t;
    }
    const double tnorm = mp_enorm(n, wa1);
    const double parc = ((fp / delta) / tnorm) / tnorm;

    if (fp > 0.0) parl = mpMax(parl, *par);
    if (fp < 0.0) paru = mpMin(paru, *par);
    *par = mpMax(parl, *par + parc);
  }
  if (iter == 0) *par = 0.0;
}

// Covariance (R^T R)^-1 of the free parameters from the factorised Jacobian,
// in the full n by n upper-left block of r. Columns whose diagonal falls
// below tol*|R(0,0)| are treated as singular and get zero rows and columns.
void mp_covar(int n, double* r, int ldr, const int* ipvt, double tol, double* wa) {
  auto R = [r, ldr](int i, int j) -> double& { return r[i + static_cast<std::size_t>(j) * ldr]; };
  // Inverse of R in the full upper triangle.
  const double tolr = tol * std::fabs(R(0, 0));
  int l = -1;
  for (int k = 0; k < n; ++k) {
    if (std::fabs(R(k, k)) <= tolr) break;
    R(k, k) = 1.0 / R(k, k);
    for (int j = 0; j < k; ++j) {
      const double temp = R(k, k) * R(j, k);
      R(j, k) = 0.0;
      for (int i = 0; i <= j; ++i) R(i, k) -= temp * R(i, j);
    }
    l = k;
  }
  // Full upper triangle of the inverse of R^T R.
  for (int k = 0; k <= l; ++k) {
    for (int j = 0; j < k; ++j) {
      const double temp = R(j, k);
      for (int i = 0; i <= j; ++i) R(i, j) += temp * R(i, k);
    }
    const double temp = R(k, k);
    for (int i = 0; i <= k; ++i) R(i, k) *= temp;
  }
  // Lower triangle of the covariance, undoing the pivoting.
  for (int j = 0; j < n; ++j) {
    const int jj = ipvt[j];
    const bool sing = j > l;
    for (int i = 0; i <= j; ++i) {
      if (sing) R(i, j) = 0.0;
      const int ii = ipvt[i];
      if (ii > jj) R(ii, jj) = R(i, j);
      if (ii < jj) R(jj, ii) = R(i, j);
    }
    wa[jj] = R(j, j);
  }
  // Symmetric form.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) R(i, j) = R(j, i);
    R(j, j) = wa[j];
  }
}

inline double sgn(double v) { return v >= 0.0 ? 1.0 : -1.0; }

// Where component j of the step s would carry x[j] past its lower (or upper)
// limit, the fraction of the step at which it reaches that limit goes to
// theFraction and the result is true. Steps within machine precision are
// never cut. A component on its limit whose step leaves the limits has been
// zeroed before, so it is never cut either.
inline bool cutsAtLower(int j, const double* x, const double* s, const int* qllim, const double* llim,
                        double& theFraction) {
  if (!(std::fabs(s[j]) > MP_MACHEP0 && qllim[j] && x[j] + s[j] < llim[j])) return false;
  theFraction = (llim[j] - x[j]) / s[j];
  return true;
}
inline bool cutsAtUpper(int j, const double* x, const double* s, const int* qulim, const double* ulim,
                        double& theFraction) {
  if (!(std::fabs(s[j]) > MP_MACHEP0 && qulim[j] && x[j] + s[j] > ulim[j])) return false;
  theFraction = (ulim[j] - x[j]) / s[j];
  return true;
}

// The step s from x (free parameters) kept within the limits; the trial
// point goes to xnew and s becomes the step actually taken. Components that
// would leave a limit they sit on are dropped, and the whole step is
// shortened by alpha to the first limit it reaches. Returns alpha.
double mp_bounded_step(int nfree, const double* x, double* s, double* xnew, const int* qllim, const double* llim,
                       const int* qulim, const double* ulim) {
  double alpha = 1.0;
  for (int j = 0; j < nfree; ++j) {
    const bool lpeg = qllim[j] && x[j] <= llim[j];
    const bool upeg = qulim[j] && x[j] >= ulim[j];
    if (lpeg && s[j] < 0) s[j] = 0.0;
    if (upeg && s[j] > 0) s[j] = 0.0;
    double fraction = 0.0;
    if (cutsAtLower(j, x, s, qllim, llim, fraction)) alpha = mpMin(alpha, fraction);
    if (cutsAtUpper(j, x, s, qulim, ulim, fraction)) alpha = mpMin(alpha, fraction);
  }
  for (int j = 0; j < nfree; ++j) {
    // The limit that set alpha, found the same way as above (before the
    // component is scaled).
    double fraction = 0.0;
    const bool endsOnLower = cutsAtLower(j, x, s, qllim, llim, fraction) && fraction == alpha;
    const bool endsOnUpper = cutsAtUpper(j, x, s, qulim, ulim, fraction) && fraction == alpha;
    s[j] = s[j] * alpha;
    xnew[j] = x[j] + s[j];
    // A step that ends within rounding of a limit ends exactly on it.
    const double sgnu = sgn(ulim[j]);
    const double sgnl = sgn(llim[j]);
    const double ulim1 = ulim[j] * (1.0 - sgnu * MP_MACHEP0) - (ulim[j] == 0.0 ? MP_MACHEP0 : 0.0);
    const double llim1 = llim[j] * (1.0 + sgnl * MP_MACHEP0) + (llim[j] == 0.0 ? MP_MACHEP0 : 0.0);
    if (qulim[j] && xnew[j] >= ulim1) xnew[j] = ulim[j];
    if (qllim[j] && xnew[j] <= llim1) xnew[j] = llim[j];
    // The parameter whose limit cut the step lands on that limit, whatever
    // the rounding of x + alpha*s: a few units inside it, it would count as
    // neither on the limit (so never held there) nor beyond it (so its
    // outward step never dropped), and the next step, cut to nothing
    // against the same limit, would end the fit far from the optimum.
    if (endsOnLower) xnew[j] = llim[j];
    if (endsOnUpper) xnew[j] = ulim[j];
  }
  return alpha;
}

// Covariance matrix and parameter errors into the result record, at the
// positions of the full parameter vector (fixed parameters get zero rows,
// columns and errors). covar holds the free parameters' covariance in its
// leading nfree by nfree block (leading dimension ldc).
void mp_store_covariance(mp_result* result, int npar, int nfree, const int* ifree, const double* covar,
                         std::size_t ldc) {
  if (result->covar != nullptr) {
    for (int i = 0; i < npar * npar; ++i) result->covar[i] = 0.0;
    for (int j = 0; j < nfree; ++j) {
      for (int i = 0; i < nfree; ++i) {
        result->covar[static_cast<std::size_t>(ifree[j]) * npar + ifree[i]] =
            covar[static_cast<std::size_t>(j) * ldc + i];
      }
    }
  }
  if (result->xerror != nullptr) {
    for (int i = 0; i < npar; ++i) result->xerror[i] = 0.0;
    for (int j = 0; j < nfree; ++j) {
      const double cc = covar[static_cast<std::size_t>(j) * ldc + j];
      if (cc > 0) result->xerror[ifree[j]] = std::sqrt(cc);
    }
  }
}

// The summary of a finished fit into the result record; bestnorm is the
// larger of the last accepted and the last trial residual norm, squared.
// The final residuals go to resid when the caller gave a buffer.
void mp_store_result(mp_result* result, double bestResidualNorm, double orignorm, int niter, int nfev, int status,
                     int npar, int nfree, int npegged, int m, const double* fvec) {
  result->bestnorm = bestResidualNorm * bestResidualNorm;
  result->orignorm = orignorm;
  result->niter = niter;
  result->nfev = nfev;
  result->status = status;
  result->npar = npar;
  result->nfree = nfree;
  result->npegged = npegged;
  result->nfunc = m;
  if (result->resid != nullptr) {
    for (int i = 0; i < m; ++i) result->resid[i] = fvec[i];
  }
  std::memset(result->version, 0, sizeof(result->version));
  std::strcpy(result->version, "1.2");
}

}  // namespace

mp_workspace::~mp_workspace() { std::free(mBlock); }

void* mp_workspace::zeroed(std::size_t theBytes) {
  if (theBytes == 0) theBytes = 1;
  if (theBytes > mBytes) {
    // A fresh zero-filled block; the old one is released first so that the
    // two never add up.
    std::free(mBlock);
    mBytes = 0;
    mBlock = std::calloc(theBytes, 1);
    if (mBlock == nullptr) return nullptr;
    mBytes = theBytes;
    return mBlock;
  }
  std::memset(mBlock, 0, theBytes);
  return mBlock;
}

double mp_enorm(int n, const double* x) {
  static const double rdwarf = std::sqrt(MP_DWARF * 1.5) * 10.0;
  static const double rgiant = std::sqrt(MP_GIANT) * 0.1;
  double s1 = 0.0;
  double s2 = 0.0;
  double s3 = 0.0;
  double x1max = 0.0;
  double x3max = 0.0;
  const double agiant = rgiant / static_cast<double>(n);
  for (int i = 0; i < n; ++i) {
    const double xabs = std::fabs(x[i]);
    if (xabs > rdwarf && xabs < agiant) {
      // Intermediate components: plain sum of squares.
      s2 += xabs * xabs;
    } else if (xabs > rdwarf) {
      // Large components, scaled by the largest so far.
      if (xabs > x1max) {
        const double temp = x1max / xabs;
        s1 = 1.0 + s1 * temp * temp;
        x1max = xabs;
      } else {
        const double temp = xabs / x1max;
        s1 += temp * temp;
      }
    } else {
      // Small components, scaled by the largest small one so far.
      if (xabs > x3max) {
        const double temp = x3max / xabs;
        s3 = 1.0 + s3 * temp * temp;
        x3max = xabs;
      } else if (xabs != 0.0) {
        const double temp = xabs / x3max;
        s3 += temp * temp;
      }
    }
  }
  if (s1 != 0.0) return x1max * std::sqrt(s1 + (s2 / x1max) / x1max);
  if (s2 != 0.0) {
    double temp;
    if (s2 >= x3max) {
      temp = s2 * (1.0 + (x3max / s2) * (x3max * s3));
    } else {
      temp = x3max * ((s2 / x3max) + (x3max * s3));
    }
    return std::sqrt(temp);
  }
  return x3max * std::sqrt(s3);
}

int mpfit(mp_func funct, int m, int npar, double* xall, mp_par* pars, mp_config* config,
          void* private_data, mp_result* result) {
  return mpfit(funct, m, npar, xall, pars, config, private_data, result, nullptr);
}

int mpfit(mp_func funct, int m, int npar, double* xall, mp_par* pars, mp_config* config,
          void* private_data, mp_result* result, mp_workspace* workspace) {
  // Configuration with its defaults (a NaN is not above 0).
  double ftol = 1e-10;
  double xtol = 1e-10;
  double gtol = 1e-10;
  double epsfcn = MP_MACHEP0;
  double stepfactor = 100.0;
  double covtol = 1e-14;
  int maxiter = 200;
  int maxfev = 0;
  int nprint = 1;
  if (config != nullptr) {
    if (config->ftol > 0) ftol = config->ftol;
    if (config->xtol > 0) xtol = config->xtol;
    if (config->gtol > 0) gtol = config->gtol;
    if (config->epsfcn > 0) epsfcn = config->epsfcn;
    if (config->stepfactor > 0) stepfactor = config->stepfactor;
    if (config->covtol > 0) covtol = config->covtol;
    if (config->maxiter > 0) maxiter = config->maxiter;
    maxfev = config->maxfev;
    nprint = config->nprint >= 0 ? config->nprint : 1;
  }

  if (funct == nullptr) return MP_ERR_FUNC;
  if (m < 1 || xall == nullptr) return MP_ERR_NPOINTS;
  if (npar < 1) return MP_ERR_NFREE;

  // Without records every parameter is free.
  int nfree = npar;
  if (pars != nullptr) {
    nfree = 0;
    for (int i = 0; i < npar; ++i) {
      if (pars[i].fixed == 0) ++nfree;
    }
  }
  if (nfree == 0) return MP_ERR_NFREE;

  if (pars != nullptr) {
    for (int i = 0; i < npar; ++i) {
      const mp_par& p = pars[i];
      if ((p.limited[0] && xall[i] < p.limits[0]) || (p.limited[1] && xall[i] > p.limits[1])) {
        return MP_ERR_INITBOUNDS;
      }
      if (p.fixed == 0 && p.limited[0] && p.limited[1] && p.limits[0] >= p.limits[1]) {
        return MP_ERR_BOUNDS;
      }
    }
  }
  if (m < nfree) return MP_ERR_DOF;

  // Working storage: one zero-filled block of npar + 8*nfree + m*(nfree + 2)
  // doubles and 4*nfree ints (counted as 2*nfree doubles here). A size beyond
  // size_t is exhausted memory, never a wrapped-around small block.
  const std::size_t mm = static_cast<std::size_t>(m);
  const std::size_t nf = static_cast<std::size_t>(nfree);
  const std::size_t fixedDoubles = static_cast<std::size_t>(npar) + 10 * nf;
  if (mm > (std::numeric_limits<std::size_t>::max() / sizeof(double) - fixedDoubles) / (nf + 2)) {
    return MP_ERR_MEMORY;
  }
  mp_workspace ownWorkspace;
  const std::size_t nDoubles = static_cast<std::size_t>(npar) + 8 * nf + 2 * mm + mm * nf;
  CWorkBlock work(workspace != nullptr ? *workspace : ownWorkspace, nDoubles);
  if (!work.allocate(4 * nf)) return MP_ERR_MEMORY;
  std::size_t off = 0;
  auto takeDoubles = [&](std::size_t theCount) {
    double* p = work.doubles(off);
    off += theCount;
    return p;
  };
  double* xnew = takeDoubles(static_cast<std::size_t>(npar));
  double* x = takeDoubles(nf);
  double* diag = takeDoubles(nf);
  double* qtf = takeDoubles(nf);
  double* wa1 = takeDoubles(nf);
  double* wa2 = takeDoubles(nf);
  double* wa3 = takeDoubles(nf);
  double* llim = takeDoubles(nf);
  double* ulim = takeDoubles(nf);
  double* fvec = takeDoubles(mm);
  double* wa4 = takeDoubles(mm);
  double* fjac = takeDoubles(mm * nf);
  int* ifree = work.ints(0);
  int* ipvt = work.ints(nf);
  int* qllim = work.ints(2 * nf);
  int* qulim = work.ints(3 * nf);

  // The free parameters in index order, with their limits.
  bool qanylim = false;
  for (int i = 0, j = 0; i < npar; ++i) {
    if (pars != nullptr && pars[i].fixed != 0) continue;
    ifree[j] = i;
    if (pars != nullptr) {
      qllim[j] = pars[i].limited[0] != 0;
      qulim[j] = pars[i].limited[1] != 0;
      llim[j] = pars[i].limits[0];
      ulim[j] = pars[i].limits[1];
      if (qllim[j] || qulim[j]) qanylim = true;
    }
    ++j;
  }

  // First evaluation at the start values.
  for (int i = 0; i < npar; ++i) xnew[i] = xall[i];
  int nfev = 0;
  int iflag = funct(m, npar, xnew, fvec, nullptr, private_data);
  ++nfev;
  if (iflag < 0) return MP_ERR_INPUT;
  double fnorm = mp_enorm(m, fvec);
  double fnorm1 = -1.0;
  const double orignorm = fnorm * fnorm;

  for (int j = 0; j < nfree; ++j) x[j] = xall[ifree[j]];
  double par = 0.0;
  int iter = 1;
  double delta = 0.0;
  double xnorm = 0.0;
  double gnorm = 0.0;
  int info = 0;

  for (;;) {
    // Outer iteration: Jacobian at the current parameters.
    for (int j = 0; j < nfree; ++j) xnew[ifree[j]] = x[j];
    iflag = mp_fdjac2(funct, m, npar, nfree, ifree, xnew, fvec, fjac, epsfcn, wa4, private_data, &nfev,
                      qulim, ulim);
    if (iflag < 0) return MP_ERR_INPUT;

    // A parameter sitting on a limit that its gradient pushes against is
    // held there: its column is cleared so the step leaves it alone.
    if (qanylim) {
      for (int j = 0; j < nfree; ++j) {
        const bool lpeg = qllim[j] && x[j] == llim[j];
        const bool upeg = qulim[j] && x[j] == ulim[j];
        if (!lpeg && !upeg) continue;
        double* col = fjac + static_cast<std::size_t>(j) * mm;
        double sum = 0.0;
        for (int i = 0; i < m; ++i) sum += fvec[i] * col[i];
        if ((lpeg && sum > 0) || (upeg && sum < 0)) {
          for (int i = 0; i < m; ++i) col[i] = 0.0;
        }
      }
    }

    // QR factorisation; wa1 = diagonal of R, wa2 = column norms.
    mp_qrfac(m, nfree, fjac, m, ipvt, wa1, wa2, wa3);

    if (iter == 1) {
      for (int j = 0; j < nfree; ++j) {
        diag[j] = wa2[j];
        if (wa2[j] == 0.0) diag[j] = 1.0;
      }
      for (int j = 0; j < nfree; ++j) wa3[j] = diag[j] * x[j];
      xnorm = mp_enorm(nfree, wa3);
      delta = stepfactor * xnorm;
      if (delta == 0.0) delta = stepfactor;
    }

    // Q^T * fvec into qtf; the upper triangle of fjac becomes R.
    for (int i = 0; i < m; ++i) wa4[i] = fvec[i];
    for (int j = 0; j < nfree; ++j) {
      double* col = fjac + static_cast<std::size_t>(j) * mm;
      const double temp3 = col[j];
      if (temp3 != 0.0) {
        double sum = 0.0;
        for (int i = j; i < m; ++i) sum += col[i] * wa4[i];
        const double temp = -sum / temp3;
        for (int i = j; i < m; ++i) wa4[i] += col[i] * temp;
      }
      col[j] = wa1[j];
      qtf[j] = wa4[j];
    }

    // Norm of the scaled gradient.
    gnorm = 0.0;
    if (fnorm != 0.0) {
      for (int j = 0; j < nfree; ++j) {
        const int l = ipvt[j];
        if (wa2[l] != 0.0) {
          const double* col = fjac + static_cast<std::size_t>(j) * mm;
          double sum = 0.0;
          for (int i = 0; i <= j; ++i) sum += col[i] * (qtf[i] / fnorm);
          gnorm = mpMax(gnorm, std::fabs(sum / wa2[l]));
        }
      }
    }
    if (gnorm <= gtol) info = MP_OK_DIR;
    if (info != 0) break;

    for (int j = 0; j < nfree; ++j) diag[j] = mpMax(diag[j], wa2[j]);

    // Inner iteration: trial steps until one is accepted or the fit ends.
    double ratio = 0.0;
    do {
      mp_lmpar(nfree, fjac, m, ipvt, diag, qtf, delta, &par, wa1, wa2, wa3, wa4);
      for (int j = 0; j < nfree; ++j) wa1[j] = -wa1[j];

      double alpha = 1.0;
      if (!qanylim) {
        for (int j = 0; j < nfree; ++j) wa2[j] = x[j] + wa1[j];
      } else {
        alpha = mp_bounded_step(nfree, x, wa1, wa2, qllim, llim, qulim, ulim);
      }

      for (int j = 0; j < nfree; ++j) wa3[j] = diag[j] * wa1[j];
      const double pnorm = mp_enorm(nfree, wa3);
      if (iter == 1) delta = mpMin(delta, pnorm);

      // Trial evaluation.
      for (int j = 0; j < nfree; ++j) xnew[ifree[j]] = wa2[j];
      iflag = funct(m, npar, xnew, wa4, nullptr, private_data);
      ++nfev;
      if (iflag < 0) {
        info = iflag;
        break;
      }
      fnorm1 = mp_enorm(m, wa4);

      // Actual and predicted reduction, directional derivative.
      double actred = -1.0;
      if (kP1 * fnorm1 < fnorm) {
        const double temp = fnorm1 / fnorm;
        actred = 1.0 - temp * temp;
      }
      for (int j = 0; j < nfree; ++j) {
        wa3[j] = 0.0;
        const double temp = wa1[ipvt[j]];
        const double* col = fjac + static_cast<std::size_t>(j) * mm;
        for (int i = 0; i <= j; ++i) wa3[i] += col[i] * temp;
      }
      const double temp1 = mp_enorm(nfree, wa3) * alpha / fnorm;
      const double temp2 = (std::sqrt(alpha * par) * pnorm) / fnorm;
      const double prered = temp1 * temp1 + (temp2 * temp2) / kP5;
      const double dirder = -(temp1 * temp1 + temp2 * temp2);
      ratio = 0.0;
      if (prered != 0.0) ratio = actred / prered;

      // Update the step bound.
      if (ratio <= kP25) {
        double temp;
        if (actred >= 0.0) {
          temp = kP5;
        } else {
          temp = kP5 * dirder / (dirder + kP5 * actred);
        }
        if (kP1 * fnorm1 >= fnorm || temp < kP1) temp = kP1;
        delta = temp * mpMin(delta, pnorm / kP1);
        par = par / temp;
      } else if (par == 0.0 || ratio >= kP75) {
        delta = pnorm / kP5;
        par = kP5 * par;
      }

      // Accept a successful step.
      if (ratio >= kP0001) {
        for (int j = 0; j < nfree; ++j) {
          x[j] = wa2[j];
          wa2[j] = diag[j] * x[j];
        }
        for (int i = 0; i < m; ++i) fvec[i] = wa4[i];
        xnorm = mp_enorm(nfree, wa2);
        fnorm = fnorm1;
        ++iter;
      }

      // Convergence.
      const bool chiConverged = std::fabs(actred) <= ftol && prered <= ftol && kP5 * ratio <= 1.0;
      if (chiConverged) info = MP_OK_CHI;
      if (delta <= xtol * xnorm) info = chiConverged ? MP_OK_BOTH : MP_OK_PAR;
      if (info != 0) break;

      // Termination for lack of progress or of budget.
      if (maxfev > 0 && nfev >= maxfev) info = MP_MAXITER;
      if (iter >= maxiter) info = MP_MAXITER;
      if (std::fabs(actred) <= MP_MACHEP0 && prered <= MP_MACHEP0 && kP5 * ratio <= 1.0) info = MP_FTOL;
      if (delta <= MP_MACHEP0 * xnorm) info = MP_XTOL;
      if (gnorm <= MP_MACHEP0) info = MP_GTOL;
      if (info != 0) break;
    } while (ratio < kP0001);
    if (info != 0) break;
  }

  // End of the fit: best parameters back into the caller's array.
  for (int j = 0; j < nfree; ++j) xall[ifree[j]] = x[j];

  if (nprint > 0 && info > 0) {
    funct(m, npar, xall, fvec, nullptr, private_data);
    ++nfev;
  }

  int npegged = 0;
  if (pars != nullptr) {
    for (int i = 0; i < npar; ++i) {
      if ((pars[i].limited[0] && pars[i].limits[0] == xall[i]) ||
          (pars[i].limited[1] && pars[i].limits[1] == xall[i])) {
        ++npegged;
      }
    }
  }

  if (result != nullptr) {
    if (result->xerror != nullptr || result->covar != nullptr) {
      mp_covar(nfree, fjac, m, ipvt, covtol, wa2);
      mp_store_covariance(result, npar, nfree, ifree, fjac, mm);
    }
    mp_store_result(result, mpMax(fnorm, fnorm1), orignorm, iter, nfev, info, npar, nfree, npegged, m, fvec);
  }
  return info;
}
