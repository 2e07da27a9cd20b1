// The producer module search (white-box, in its own process: no complete module may be loaded
// before these tests run, since a loaded module answers a later open by its plain name).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <log4cpp/LoggingEvent.hh>

#include <iterator>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include "foundation/Logger.h"
#include "TransportTestSupport.h"
#include "support/Fifo.h"
#include "transport/GenTLProducer.h"

using namespace Kelvorane;

namespace {

std::string LoadFailure(const char* variableValue) {
  setenv("NORQ_GENTL64_CTI", variableValue, 1);
  try {
    GenTLProducer producer("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_NOT_AVAILABLE);
    return e.GetErrorMessage();
  }
  ADD_FAILURE() << "the module loaded";
  return std::string();
}

TEST(ModuleSearch, ModuleMissingAnEntryPointIsRefusedAndLaterPathsAreNotTried) {
  const std::string incomplete = transporttest::IncompleteProducerPath();
  EXPECT_EQ(LoadFailure(incomplete.c_str()), "Unable to load " + incomplete + ".");
}

// Each failed step is logged at debug priority naming the path it tried; the failure names the last.
std::vector<std::string> g_records;
void Capture(const log4cpp::LoggingEvent& e) {
  if (e.priority == 700) g_records.push_back(e.message);
}

TEST(ModuleSearch, EveryStepIsLoggedAndTheFailureNamesTheLastPath) {
  CPPLogger::GetLogger(1).SetCallbackPriority(700);
  CPPLogger::GetLogger(1).RegisterLogCallback(Capture);
  const std::string dir = GetModuleDirectory();
  ASSERT_FALSE(dir.empty());
  const std::string message = LoadFailure(KELV_BINARY_DIR);  // a folder, not a module file
  CPPLogger::GetLogger(1).ClearLogCallbacks();
  EXPECT_EQ(message, "Unable to load " + dir + "/norq-gentl/NORQ_GenTL.cti.");
  const std::string steps[] = {
      "Message = Unable to find NORQ_GenTL.cti. Looking in current module path. Error Code",
      "Message = Unable to find " + dir + "/NORQ_GenTL.cti. Default to looking in NORQ_GENTL64_CTI path. Error Code",
      "Message = Unable to find " + std::string(KELV_BINARY_DIR) +
          " or path specified in NORQ_GENTL64_CTI.. Default to looking in default module paths. Error Code",
      "Message = Unable to load " + dir + "/norq-gentl/NORQ_GenTL.cti. Error Code",
  };
  size_t next = 0;  // the steps appear in this order
  for (const std::string& record : g_records) {
    if (next < std::size(steps) && record.find(steps[next]) != std::string::npos) {
      EXPECT_NE(record.find("KELVORANE_ERR_NOT_AVAILABLE"), std::string::npos) << record;
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(steps)) << "missing: " << (next < std::size(steps) ? steps[next] : "");
}

// A variable that names a FIFO nobody writes to is not waited on: that step fails at once, its record
// naming the path, and the search goes on.
TEST(ModuleSearch, AVariableNamingAFifoIsPassedByAtOnce) {
  kvsupport::ScopedFifo fifo("module.cti");
  g_records.clear();
  CPPLogger::GetLogger(1).SetCallbackPriority(700);
  CPPLogger::GetLogger(1).RegisterLogCallback(Capture);
  std::string message;
  EXPECT_FALSE(kvsupport::BlockedOnFifo(fifo.Path(), [&] { message = LoadFailure(fifo.Path().c_str()); }))
      << "the loader waited for a writer";
  CPPLogger::GetLogger(1).ClearLogCallbacks();
  EXPECT_EQ(message, "Unable to load " + GetModuleDirectory() + "/norq-gentl/NORQ_GenTL.cti.");
  size_t named = 0;
  for (const std::string& record : g_records)
    named += record.find("Message = " + fifo.Path() + ": not a regular file") != std::string::npos;
  EXPECT_EQ(named, 1u);
}

TEST(ModuleSearch, TheVariableNamesTheModuleFile) {
  setenv("NORQ_GENTL64_CTI", transporttest::ProducerPath().c_str(), 1);
  GenTLProducer producer("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  EXPECT_EQ(producer.GetModulePath(), transporttest::ProducerPath());
  EXPECT_NE(producer.GCGetInfo, nullptr);
  EXPECT_NE(producer.IFSendActionCommand, nullptr);
}

}  // namespace
