// Compute engine (stand-in; see platform_standin.h).
#pragma once

#include <string>

#include "platform/platform_standin.h"

class KreLog {
 public:
  static void logToTerminal(bool theOn);
  static void logToFile(bool theOn);
  static void logToSecondaryFile(OrvLogSink theSink);
};

// Holds a platform index and a device index, both 0 by default. Platform 0 names the host
// platform, and the pair 0 and 0 names the host device.
class KreConfig {
 public:
  KreConfig();
  ~KreConfig();
  // True when the parameter file can be read.
  bool loadFromGeneralParameters(const std::string& theParameterFile);
  int getPlatformId() const { return mPlatformId; }
  void setPlatformId(int theId) { mPlatformId = theId; }
  int getDeviceId() const { return mDeviceId; }
  void setDeviceId(int theId) { mDeviceId = theId; }
  // "NO PLATFORMS" / "NO DEVICES" when the index names nothing.
  const char* getPlatformName() const;
  const char* getDeviceName() const;

 private:
  int mPlatformId = 0;
  int mDeviceId = 0;
  mutable std::string mPlatformName;
  mutable std::string mDeviceName;
};

class KreObject {
 public:
  virtual ~KreObject();
};

class KreDevice : public KreObject {};

// create succeeds only while the engine is started. Its construction and destruction are recorded
// in the test hooks' call list.
class KreQueue : public KreObject {
 public:
  KreQueue();
  ~KreQueue() override;
  bool create(KreDevice* theDevice);
};

class TyrnEngine {
 public:
  // theFlag is not looked at. A success marks the engine as started and sends its start message to
  // the KreLog sink.
  static bool init(const KreConfig& theConfig, bool theFlag);
  static bool free();
};
