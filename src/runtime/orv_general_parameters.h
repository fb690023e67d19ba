// The general parameters of a run: section GENERAL_PARAMETERS_CMD of the
// parameter file, read once per process by the parameter load and held with
// the process globals.
#pragma once

#include <cstdint>

#include "runtime/orv_log.h"

struct CGeneralParameters {
  int64_t mAvailableMemorySizeGb = 0;      // available_memory_size_gb
  int32_t mDopplerRgPolyDegree = 0;        // doppler_rg_poly_degree
  int32_t mDopplerAzPolyDegree = 0;        // doppler_az_poly_degree
  int32_t mDopplerAzPolyNumber = 0;        // doppler_az_poly_number
  bool mDeleteTemporaryFiles = false;      // delete_temporary_files
  bool mInsertGeoPointsFlag = false;       // insert_geo_points_flag
  double mMaxIncidenceAngleDiffInASwath = 0.0;  // max_incidence_angle_diff_in_a_swath
  bool mMakeTiff = false;                  // make_tiff
  bool mQuickLookTiff = false;             // quick_look_format
  bool mQuickLookPng = false;              // quick_look_format
  double mSaturationDefault = 0.0;         // saturation_default
  double mGeocodeSceneLimitIncrement = 0.0;  // geocode_scene_limit_increment
  bool mVerboseBar = false;                // verbose_bar
  bool mVerboseStep = false;               // verbose_step
  int32_t mTraceLevel = ORV_TRACE_ACTIVE;  // orvanta_trace_level
  bool mRenameFilesByParameters = false;   // rename_the_file_using_parameters_flag
  int32_t mOpenclPlatformId = 0;           // opencl_platform_id
  int32_t mOpenclDeviceId = 0;             // opencl_device_id
  bool mInitialised = false;
};
