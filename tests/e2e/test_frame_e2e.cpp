// The program as the calling application sees it: argument, exit status,
// working file, error file and the files of the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "e2e/e2e_harness.h"

namespace {

std::string firstLine(const std::string& theText) { return theText.substr(0, theText.find('\n')); }

std::string line(const std::string& theText, int theIndex) {
  const std::vector<std::string> aLines = e2e::lines(theText);
  return theIndex < static_cast<int>(aLines.size()) ? aLines[static_cast<size_t>(theIndex)] : "<missing>";
}

// A parameter file the engine configuration can read.
std::string writeParameterFile(const e2e::Installation& theInst) {
  const std::string aPath = theInst.root() + "/params.sml";
  e2e::writeFile(aPath, "<?xml version=\"1.0\"?>\n<HEADER_INFO/>\n");
  return aPath;
}

}  // namespace

TEST(FrameE2E, NoArgumentExits255AndWritesNothing) {
  e2e::Installation aInst("noarg");
  aInst.writeConfiguration();
  const auto aBefore = e2e::snapshot(aInst.root());
  EXPECT_EQ(aInst.run(std::vector<std::string>{}).exitStatus, 255);
  EXPECT_EQ(e2e::snapshot(aInst.root()), aBefore);
}

TEST(FrameE2E, UnknownKeysExit70003AndTouchNoFile) {
  // 70003 keeps its low byte 115 as exit status.
  const std::vector<std::string> aArguments = {
      "main_kalvo_classify",          // no '#'
      "main_kalvo_unknown#/tmp/p",    // not in the table
      "MAIN_KALVO_CLASSIFY#/tmp/p",   // other letter case
      "main_kalvo_classify #/tmp/p",  // not byte for byte
      "#/tmp/p",
  };
  for (const auto& aArgument : aArguments) {
    SCOPED_TRACE(aArgument);
    e2e::Installation aInst("badkey");
    aInst.writeConfiguration();
    e2e::writeFile(aInst.workingFile(), "37\nCaller message\n");
    e2e::writeFile(aInst.workingFile() + "_generated_files.list", "x\n");
    const auto aBefore = e2e::snapshot(aInst.root());
    EXPECT_EQ(aInst.run(aArgument).exitStatus, 115);
    EXPECT_EQ(e2e::snapshot(aInst.root()), aBefore);
  }
}

TEST(FrameE2E, MissingParameterFileEndsWith40002AfterStartUp) {
  e2e::Installation aInst("noparams");
  aInst.writeConfiguration();
  const std::string aMissing = aInst.root() + "/missing_params.sml";
  EXPECT_EQ(aInst.run("main_kalvo_analitical#" + aMissing).exitStatus, 40002 & 0xff);
  const std::string aWorking = e2e::readFile(aInst.workingFile());
  EXPECT_EQ(firstLine(aWorking), "-1");
  EXPECT_EQ(line(aWorking, 1), "Init process");
  ASSERT_TRUE(e2e::exists(aInst.workingFile() + "_error"));
  const std::string aError = e2e::readFile(aInst.workingFile() + "_error");
  EXPECT_EQ(firstLine(aError), "-1");
  EXPECT_NE(line(aError, 1).find("[EC : 40002]"), std::string::npos);
  // Start-up ran: the error is in the process log and in the trace.
  const std::string aLog = e2e::readFile(aInst.workDir() + "/Process.log");
  EXPECT_NE(aLog.find("\n [!] [EC: 40002]["), std::string::npos);
  EXPECT_NE(aLog.find(aMissing), std::string::npos);
  const std::string aTrace = e2e::readFile(aInst.workDir() + "/Process.trace");
  EXPECT_NE(aTrace.find("[ORV_LOG][!] [EC:40002]["), std::string::npos);
  EXPECT_NE(aTrace.find("AS: - ; SW: "), std::string::npos);
  EXPECT_NE(aTrace.find("[orv_sub_processes.cpp, SubProcesses::execute_command:397]"), std::string::npos);
}

TEST(FrameE2E, EmptyParameterPathEndsWith40002) {
  e2e::Installation aInst("emptypath");
  aInst.writeConfiguration();
  EXPECT_EQ(aInst.run("main_kalvo_classify#").exitStatus, 40002 & 0xff);
  EXPECT_EQ(firstLine(e2e::readFile(aInst.workingFile())), "-1");
}

TEST(FrameE2E, UnknownPlatformEndsWith310001AndStartsNoEngine) {
  e2e::Installation aInst("platform");
  aInst.writeConfiguration();
  aInst.env["ORVANTA_OPENCL_PLATFORMID"] = "7";
  const std::string aParams = writeParameterFile(aInst);
  EXPECT_EQ(aInst.run("main_kalvo_analitical#" + aParams).exitStatus, 310001 & 0xff);
  const std::string aTrace = e2e::readFile(aInst.workDir() + "/Process.trace");
  EXPECT_NE(aTrace.find("OLD Platform id   : 0"), std::string::npos);
  EXPECT_NE(aTrace.find("USED Platform Name : NO PLATFORMS"), std::string::npos);
  EXPECT_NE(aTrace.find("USED Platform id   : 7"), std::string::npos);
  EXPECT_EQ(aTrace.find("Tyrnengine: started"), std::string::npos);
  EXPECT_NE(e2e::readFile(aInst.workingFile() + "_error").find("[EC : 310001]"), std::string::npos);
}

TEST(FrameE2E, UnknownDeviceEndsWith310001) {
  e2e::Installation aInst("device");
  aInst.writeConfiguration();
  aInst.env["ORVANTA_OPENCL_DEVICEID"] = "3";
  EXPECT_EQ(aInst.run("main_kalvo_classify#" + writeParameterFile(aInst)).exitStatus, 310001 & 0xff);
}

TEST(FrameE2E, ConfigurationOfThirteenLinesEndsWith120000) {
  e2e::Installation aInst("short_conf");
  aInst.writeConfiguration(13);
  const auto aResult = aInst.run("main_kalvo_classify#" + writeParameterFile(aInst));
  EXPECT_FALSE(aResult.signalled);
  EXPECT_EQ(aResult.exitStatus, 120000 & 0xff);
}

TEST(FrameE2E, NoInstallDirectoryEndsWith120000WithoutLooping) {
  // Neither ORVANTA_INIT_DIR nor windir: the raise happens before the
  // working directory is known, and the shut-down it starts must not raise
  // again without end.
  e2e::Installation aInst("no_init");
  aInst.env.erase("ORVANTA_INIT_DIR");
  const auto aResult = aInst.run("main_kalvo_classify#" + writeParameterFile(aInst));
  EXPECT_FALSE(aResult.signalled);
  EXPECT_EQ(aResult.exitStatus, 120000 & 0xff);
}

TEST(FrameE2E, CallersWorkingFileIsNotResetAtStartUp) {
  e2e::Installation aInst("keep_working");
  aInst.writeConfiguration();
  e2e::writeFile(aInst.workingFile(), "45\nQueued by the caller\n");
  // The run fails after start-up (the parameter file is missing); the report
  // keeps the message line that the file held.
  aInst.run("main_kalvo_classify#" + aInst.root() + "/none.sml");
  const std::string aWorking = e2e::readFile(aInst.workingFile());
  EXPECT_EQ(firstLine(aWorking), "-1");
  EXPECT_EQ(line(aWorking, 1), "Queued by the caller");
}

// A configuration file that is a FIFO (whose open would wait for a writer)
// ends the start with 120000, as a configuration file with too few lines
// does, without waiting on it.
TEST(FrameE2E, ConfigurationFileThatIsAFifoEndsWith120000) {
  e2e::Installation aInst("config_fifo");
  const std::string aFifo = aInst.installDir() + "/Orvanta_configuration.ini";
  ASSERT_EQ(::mkfifo(aFifo.c_str(), 0644), 0);
  EXPECT_EQ(aInst.runBesideFifo("main_kalvo_classify#" + writeParameterFile(aInst), aFifo), 120000 & 0xff);
  e2e::Installation aShort("config_short");
  aShort.writeConfiguration(13);
  EXPECT_EQ(aShort.run("main_kalvo_classify#" + writeParameterFile(aShort)).exitStatus, 120000 & 0xff);
}

TEST(FrameE2E, NoConfigurationFileUsesDefaultsBelowInitDirectory) {
  e2e::Installation aInst("defaults");
  // No configuration file, no ORVANTA_WORKING_DIR, no TEMP: the working
  // directory is <init>/work/ and tracing is on.
  aInst.env.erase("ORVANTA_WORKING_DIR");
  testsupport::writeFile(aInst.installDir() + "/work/.keep", "");
  aInst.run("main_kalvo_classify#" + aInst.root() + "/none.sml");
  EXPECT_EQ(firstLine(e2e::readFile(aInst.installDir() + "/work/Process.working")), "-1");
  EXPECT_TRUE(e2e::exists(aInst.installDir() + "/work/Process.trace"));
  EXPECT_TRUE(e2e::exists(aInst.installDir() + "/work/Process.log"));
}

TEST(FrameE2E, BatchDirectoryAndWorkingFileFromEnvironment) {
  e2e::Installation aInst("batch");
  aInst.writeConfiguration();
  const std::string aBatch = aInst.root() + "/batch";
  testsupport::writeFile(aBatch + "/.keep", "");
  aInst.env["ORVANTA_BATCH_DIR"] = aBatch + "/";
  aInst.run("main_kalvo_classify#" + aInst.root() + "/none.sml");
  EXPECT_EQ(firstLine(e2e::readFile(aBatch + "/Process.working")), "-1");

  e2e::Installation aInst2("named_working");
  aInst2.writeConfiguration();
  const std::string aNamed = aInst2.root() + "/job42.status";
  aInst2.env["ORVANTA_WORKING_FILE"] = aNamed;
  aInst2.run("main_kalvo_classify#" + aInst2.root() + "/none.sml");
  EXPECT_EQ(firstLine(e2e::readFile(aNamed)), "-1");
  EXPECT_TRUE(e2e::exists(aNamed + "_error"));
}

TEST(FrameE2E, CommandsOnAnEmptyParameterFileNeverReportSuccess) {
  for (const char* aKey : {"main_kalvo_analitical#", "main_kalvo_phenomenological#", "main_kalvo_classify#"}) {
    SCOPED_TRACE(aKey);
    e2e::Installation aInst("notyet");
    aInst.writeConfiguration();
    const auto aResult = aInst.run(std::string(aKey) + writeParameterFile(aInst));
    EXPECT_NE(aResult.exitStatus, 0);
    EXPECT_EQ(firstLine(e2e::readFile(aInst.workingFile())), "-1");
  }
}

// A FIFO or a directory given as the parameter file is refused at once as
// no file (40002), with the error reported as for a missing file; the run
// never waits on the path.
TEST(FrameE2E, ParameterPathThatIsNoRegularFileEndsWith40002) {
  for (const char* aKind : {"fifo", "directory"}) {
    SCOPED_TRACE(aKind);
    e2e::Installation aInst(std::string("notafile_") + aKind);
    aInst.writeConfiguration();
    const std::string aPath = aInst.root() + "/params.xml";
    if (std::string(aKind) == "fifo") {
      ASSERT_EQ(::mkfifo(aPath.c_str(), 0644), 0);
    } else {
      ASSERT_TRUE(std::filesystem::create_directory(aPath));
    }
    EXPECT_EQ(aInst.run("main_kalvo_classify#" + aPath).exitStatus, 40002 & 0xff);
    EXPECT_EQ(firstLine(e2e::readFile(aInst.workingFile())), "-1");
    ASSERT_TRUE(e2e::exists(aInst.workingFile() + "_error"));
    EXPECT_NE(line(e2e::readFile(aInst.workingFile() + "_error"), 1).find("[EC : 40002]"), std::string::npos);
    EXPECT_NE(e2e::readFile(aInst.workDir() + "/Process.trace").find("NOT A REGULAR FILE : " + aPath),
              std::string::npos);
  }
}
