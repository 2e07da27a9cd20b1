// The producer module search (white-box, in its own process: no complete module may be loaded
// before these tests run, since a loaded module answers a later open by its plain name).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Exception.h"
#include "TransportTestSupport.h"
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

TEST(ModuleSearch, EveryFailedPathIsNamed) {
  const std::string message = LoadFailure(KELV_BINARY_DIR);  // a folder, not a module file
  EXPECT_EQ(message.rfind("Unable to load ", 0), 0u);
  EXPECT_NE(message.find("/norq-gentl/NORQ_GenTL.cti."), std::string::npos) << message;
  EXPECT_NE(message.find("Paths tried: NORQ_GenTL.cti, "), std::string::npos) << message;
  EXPECT_NE(message.find(std::string(", ") + KELV_BINARY_DIR + ","), std::string::npos) << message;
}

TEST(ModuleSearch, TheVariableNamesTheModuleFile) {
  setenv("NORQ_GENTL64_CTI", transporttest::ProducerPath().c_str(), 1);
  GenTLProducer producer("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  EXPECT_EQ(producer.GetModulePath(), transporttest::ProducerPath());
  EXPECT_NE(producer.GCGetInfo, nullptr);
  EXPECT_NE(producer.IFSendActionCommand, nullptr);
}

}  // namespace
