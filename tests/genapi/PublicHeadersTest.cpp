// The node-wrapper headers used the way an application uses them: against the shared library
// alone, with no engine header in reach.
#include <gtest/gtest.h>

#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/Pointer.h>

namespace {

using namespace Kelvorane::GenApi;

TEST(PublicHeaders, UnboundWrappersWorkThroughTheExportedApi) {
  CategoryNode category;
  EXPECT_TRUE(category == 0);
  EXPECT_EQ(category.GetAccessMode(), NI);
  try {
    category.GetName();
    FAIL();
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
  }
  CPointer<ICategory> asCategory(static_cast<INode*>(&category));
  EXPECT_TRUE(asCategory.IsValid());  // the cast crosses the library boundary
  CPointer<IValue> asValue(static_cast<INode*>(&category));
  EXPECT_FALSE(IsAvailable(asValue));
  Deregister(42);  // ignored
}

}  // namespace
