// The cartographic system of a geocoded raster.
//
// YDF_MAP holds the names that select a cartographic system (state,
// hemisphere, projection, zone, ellipsoid, datum shift), the ellipsoid and
// projection parameters the map-definition files give for those names, the
// parameters a raster header sets explicitly, and constants derived from
// them. Angles are radians inside the map; the map-definition files and the
// header fields give them in degrees. The coordinate reference system as WKT
// text is computed on demand (getWkt), never stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSectionDataGroup;

// Degrees to radians and back, as the cartographic code has always used them.
inline constexpr double CORV_DEG_TO_RAD = 0.017453292519943295;
inline constexpr double CORV_RAD_TO_DEG = 57.29577951308232;

// Whole-text comparison ignoring letter case, as the cartographic names are
// compared.
bool forv_equalsNoCase(const std::string& theText, const char* theName);

class YDF_MAP {
 public:
  YDF_MAP();

  // Every text empty, every number 0, except k0, which becomes 1.0.
  void reset();

  // The name, or null when it is empty.
  const char* getState() const { return orNull(mState); }
  const char* getHemisphere() const { return orNull(mHemisphere); }
  const char* getProjection() const { return orNull(mProjection); }
  const char* getZone() const { return orNull(mZone); }
  const char* getEllipsoid() const { return orNull(mEllipsoid); }
  const char* getDatumShift() const { return orNull(mDatumShift); }

  // 1 when the state begins with "GEO-GLOBAL", else 2.
  int isGeoGlobal() const;
  // True when the state begins with "GEO-GLOBAL", "GEO-JGD_2011" or "GEO-JGD_2000".
  bool isGeographic() const;

  // Initialises the map from a raster's header group; false (map unchanged)
  // when the header has no cartographic state.
  bool init(const CSectionDataGroup& theImageParameters);
  // Initialises the map from explicit names (each may be null) and optional
  // explicit values (angles in radians). Every failure ends the run.
  void init(const char* theState, const char* theHemisphere, const char* theProjection, const char* theZone,
            const char* theEllipsoid, const char* theDatumShift, const double* theFalseNorthing = nullptr,
            const double* theFalseEasting = nullptr, const double* thePhi0 = nullptr, const double* theCm = nullptr,
            const double* theK0 = nullptr, const double* thePhi1 = nullptr, const double* thePhi2 = nullptr);

  // The coordinate reference system as WKT text (ESRI names), empty when the
  // map's names select none.
  std::string getWkt() const;

  // Derived constants, angle normalisation and the projection's series.
  void initProjectionConstants();
  // Constants of the ellipsoidal Albers equal-area conic projection.
  void initAlbers(double thePhi0, double thePhi1, double thePhi2, double theCm);
  // Snyder's q for the map's ellipsoid.
  double authalicQ(double thePhi) const;

  // ---- members (filled by the map-definition reader and the set-up)
  std::string mState;
  std::string mHemisphere;
  std::string mProjection;
  std::string mZone;
  std::string mEllipsoid;
  std::string mDatumShift;
  std::array<double, 2> mAbw{};   // first axes pair ("abw")
  std::array<double, 2> mAbg{};   // second axes pair ("abg")
  std::array<double, 2> mAbl{};   // axes a, b of the map's ellipsoid ("abl")
  std::array<double, 2> mAbk0{};  // k0 x a, k0 x b
  double mK0 = 1.0;
  std::array<double, 17> mCx{};                  // series table x
  std::array<double, 17> mCy{};                  // series table y
  std::array<double, 12> mDx{};                  // inverse table x
  std::array<double, 12> mDy{};                  // inverse table y
  std::array<double, 9> mDsp{};                  // datum-shift parameters
  std::array<double, 11> mEx{};                  // derived ellipsoid constants
  std::array<std::array<double, 3>, 3> mRmat{};  // rotation matrix, by rows
  double mPhi0 = 0.0;
  double mPhi1 = 0.0;
  double mPhi2 = 0.0;
  double mCm = 0.0;
  double mX0 = 0.0;  // false easting
  double mY0 = 0.0;  // false northing
  double mReferenceHeight = 0.0;
  uint32_t mProjectionCode = 0;
  std::array<double, 14> mAlbers{};  // equal-area conic constants
  unsigned char mAlbersReady = 0;

 private:
  static const char* orNull(const std::string& theText) { return theText.empty() ? nullptr : theText.c_str(); }
};

// 0 when every given name is acceptable for its list (null or empty name,
// empty list, or an entry equal to it ignoring case); 1 otherwise.
int check_map_info(const char* theHemisphere, const char* theProjection, const char* theZone, const char* theEllipsoid,
                   const char* theDatumShift, const std::vector<std::string>& theHemisphereList,
                   const std::vector<std::string>& theProjectionList, const std::vector<std::string>& theZoneList,
                   const std::vector<std::string>& theEllipsoidList, const std::vector<std::string>& theDatumShiftList);
