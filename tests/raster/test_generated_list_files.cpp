// Generated-files list: the main list beside the working file and the
// per-polarisation variants.
#include <sys/stat.h>

#include <vector>

#include "pool_test_support.h"
#include "raster/orv_generic_geo_utility.h"
#include "runtime/orv_clock.h"
#include "runtime/orv_log.h"

using pooltest::RasterSpec;

namespace {

// Each test gets its own folder with the working file Process.working inside it, so the main list
// is that path plus "_generated_files.list". Each polarisation list appends its token directly,
// giving ".../Process.working_generated_files.listVV".
class GeneratedList : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = testsupport::makeTestDir("generated_list_");
    fdfSetWorkingFileName(mDir + "/Process.working");
    pooltest::useInstalledKeyFiles();
  }
  std::string mainList() const { return mDir + "/Process.working_generated_files.list"; }
  std::string list(const std::string& thePolarisation) const { return mainList() + thePolarisation; }
  // A raster whose header holds the given product information (unset when
  // empty) and ChannelInfo.Description (unset when empty).
  std::string raster(const std::string& theName, const std::string& theProductInformation,
                     const std::string& theDescription = "") {
    const std::string aPath = mDir + "/" + theName;
    // Writes a raster of zeros; the callback fills the header before it is written.
    pooltest::writeFloatRaster(aPath, RasterSpec(), [](int, int) { return 0.0f; }, [&](CSectionDataGroup& theHeader) {
      if (!theProductInformation.empty())
        theHeader["RasterInfo.product_information"].setString(0, 0, theProductInformation);
      if (!theDescription.empty()) {
        // The description is sized to one element before element 0 is written.
        theHeader["ChannelInfo.Description"].makeVector(1);
        theHeader["ChannelInfo.Description"].setString(0, 0, theDescription);
      }
    });
    return aPath;
  }
  // Every per-polarisation list that exists.
  std::vector<std::string> polarisationListsPresent() const {
    std::vector<std::string> aFound;
    // Checks only the ten known tokens, so a list named after any other token would go unseen
    // here; the unknown-token test counts folder entries instead.
    for (const char* aPol : {"HH", "HV", "VH", "VV", "RH", "RV", "LH", "LV", "CH", "CV"})
      if (testsupport::exists(list(aPol))) aFound.push_back(aPol);
    return aFound;
  }

  std::string mDir;
};

}  // namespace

TEST_F(GeneratedList, FourthProductTokenSelectsThePolarisationList) {
  // The fourth '|' token, "VV", picks the list; the fifth, "more", is ignored.
  const std::string aPath = raster("a_raster", "S1A|IW|SLC|VV|more");
  EXPECT_TRUE(forv_addFileToList(aPath));
  EXPECT_EQ(testsupport::readFile(mainList()), aPath + "\n");
  EXPECT_EQ(testsupport::readFile(list("VV")), aPath + "\n");
  EXPECT_EQ(polarisationListsPresent(), std::vector<std::string>{"VV"});
}

TEST_F(GeneratedList, FewerThanFourTokensGoToTheMainListOnly) {
  const std::vector<std::string> kInformation = {"HH", "S1A|HH", "S1A|IW|HH"};
  std::string aExpected;
  int i = 0;
  for (const std::string& aInfo : kInformation) {
    SCOPED_TRACE(aInfo);
    // ChannelInfo.Description is only consulted without product information.
    const std::string aPath = raster("r" + std::to_string(i++), aInfo, "HV");
    EXPECT_TRUE(forv_addFileToList(aPath));
    aExpected += aPath + "\n";
  }
  EXPECT_EQ(testsupport::readFile(mainList()), aExpected);
  EXPECT_TRUE(polarisationListsPresent().empty());
}

TEST_F(GeneratedList, ChannelDescriptionWithoutProductInformation) {
  const std::string aPath = raster("hh_raster", "", "HH");
  EXPECT_TRUE(forv_addFileToList(aPath));
  EXPECT_EQ(testsupport::readFile(list("HH")), aPath + "\n");
  EXPECT_EQ(polarisationListsPresent(), std::vector<std::string>{"HH"});
}

TEST_F(GeneratedList, OnlyKnownPolarisationTokensNameAList) {
  // A token that is no polarisation, above all one that holds a directory
  // separator, must never form a file name of its own.
  const std::vector<std::string> kTokens = {"/../../escape", "sub/VV", "XX", "vv", "HHH", "H"};
  int i = 0;
  for (const std::string& aToken : kTokens) {
    SCOPED_TRACE(aToken);
    // The token under test is the fourth '|' field.
    const std::string aPath = raster("t" + std::to_string(i++), "S1A|IW|SLC|" + aToken);
    EXPECT_TRUE(forv_addFileToList(aPath));
    EXPECT_FALSE(testsupport::exists(mainList() + aToken));
  }
  EXPECT_FALSE(testsupport::exists(mDir + "/escape"));
  EXPECT_TRUE(polarisationListsPresent().empty());
  // Expects 1 + 2 × 6 = 13 entries: two per raster plus the main list. Any extra list file,
  // however named, breaks the count.
  EXPECT_EQ(static_cast<int>(testsupport::snapshot(mDir).size()), 1 + 2 * static_cast<int>(kTokens.size()));
}

TEST_F(GeneratedList, PathsAccumulateInRegistrationOrder) {
  const std::string aFirst = raster("first", "A|B|C|HV");
  const std::string aSecond = raster("second", "A|B|C|HV");
  const std::string aThird = raster("third", "A|B|C|VH");
  for (const std::string& aPath : {aFirst, aSecond, aThird}) EXPECT_TRUE(forv_addFileToList(aPath));
  EXPECT_EQ(testsupport::readFile(mainList()), aFirst + "\n" + aSecond + "\n" + aThird + "\n");
  EXPECT_EQ(testsupport::readFile(list("HV")), aFirst + "\n" + aSecond + "\n");
  EXPECT_EQ(testsupport::readFile(list("VH")), aThird + "\n");
}

TEST_F(GeneratedList, MissingPathIsWrittenNowhere) {
  // A path that does not exist returns false before any list is created.
  EXPECT_FALSE(forv_addFileToList(mDir + "/does_not_exist"));
  EXPECT_FALSE(testsupport::exists(mainList()));
  EXPECT_TRUE(polarisationListsPresent().empty());
}

// A file without a raster header still counts as registered and goes only to the main list.
TEST_F(GeneratedList, FileWithoutHeaderCountsAsRegistered) {
  const std::string aPath = mDir + "/plain.txt";
  testsupport::writeFile(aPath, "x");
  EXPECT_TRUE(forv_addFileToList(aPath));
  EXPECT_EQ(testsupport::readFile(mainList()), aPath + "\n");
}

TEST_F(GeneratedList, ListThatCannotBeOpenedFailsAfterTenYields) {
  const std::string aPath = raster("r", "A|B|C|HH");
  // Points the working file into a missing folder, so no list can be opened.
  fdfSetWorkingFileName(mDir + "/no_such_folder/Process.working");
  std::vector<long> aWaits;
  // The sleeper records each wait instead of sleeping. Ten waits of 0 ms are expected before the
  // call gives up.
  NORV_CLOCK::setSleeper([&](long theMs) { aWaits.push_back(theMs); });
  EXPECT_FALSE(forv_addFileToList(aPath));
  // An empty sleeper is set again after the call, so later tests do not record into aWaits.
  NORV_CLOCK::setSleeper({});
  EXPECT_EQ(aWaits, std::vector<long>(10, 0));
}

TEST_F(GeneratedList, FailureToOpenIsTraced) {
  // Traces to a file at the active level so the failure messages can be searched.
  const std::string aTrace = desctest::traceToFile("generated_list_trace", ORV_TRACE_ACTIVE);
  const std::string aPath = raster("r", "A|B|C|HH");
  fdfSetWorkingFileName(mDir + "/no_such_folder/Process.working");
  EXPECT_FALSE(forv_addFileToList(aPath));
  const std::string aText = desctest::traceText(aTrace);
  EXPECT_NE(aText.find("GENERATED FILE[" + aPath + "] into:[_generated_files.list]"), std::string::npos);
  EXPECT_NE(aText.find("TRACE cannot open the list file : " + mDir + "/no_such_folder/Process.working_generated_files.list"),
            std::string::npos);
  // Errno 2 is ENOENT, raised by the missing folder.
  EXPECT_NE(aText.find("TRACE errno : 2\n"), std::string::npos);
  // Tracing is switched off again so later tests write no trace.
  fdfSetTraceLevel(ORV_TRACE_OFF);
}

// A list that is a FIFO is refused at once as a list that cannot be opened
// (opening it would wait for a reader forever); the FIFO stays as it was.
TEST_F(GeneratedList, ListThatIsAFifoIsRefusedWithoutWaiting) {
  const std::string aPath = raster("a_raster", "S1A|IW|SLC|VV|more");
  // A FIFO is put in place of the main list.
  ASSERT_EQ(::mkfifo(mainList().c_str(), 0644), 0);
  // The call runs through resultInChild and must report 0, a refusal.
  EXPECT_EQ(testsupport::resultInChild([&]() -> long { return forv_addFileToList(aPath) ? 1 : 0; }), 0);
  struct stat aStat {};
  // The FIFO must still be a FIFO afterwards, not replaced or removed.
  EXPECT_TRUE(::stat(mainList().c_str(), &aStat) == 0 && S_ISFIFO(aStat.st_mode));
  EXPECT_FALSE(testsupport::exists(list("VV")));
}
