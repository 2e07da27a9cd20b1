// Every description the simulated producer serves (system, interfaces, TL devices, streams and
// cameras) loads in our own node-map engine over the module's ports, and every readable
// feature reads without an error.
#include "ProducerFixture.h"
#include "gcengine/GCEngine.h"
#include "gcengine/ReadAll.h"

#include <memory>

using namespace norqtest;

namespace {

// Node-map register access through a GenTL port handle.
class GenTLPort : public gcengine::IPort {
 public:
  GenTLPort(GenTLModule& m, void* handle) : m_(m), handle_(handle) {}
  gcengine::EAccessMode GetAccessMode() const override { return gcengine::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    size_t size = size_t(length);
    const GC_ERROR rc = m_.GCReadPort(handle_, uint64_t(address), buffer, &size);
    if (rc != GC_ERR_SUCCESS || size != size_t(length))
      GCE_THROW(Access, "read of %lld bytes at 0x%llx failed: %d", (long long)length, (long long)address, rc);
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t size = size_t(length);
    const GC_ERROR rc = m_.GCWritePort(handle_, uint64_t(address), buffer, &size);
    if (rc != GC_ERR_SUCCESS)
      GCE_THROW(Access, "write of %lld bytes at 0x%llx failed: %d", (long long)length, (long long)address, rc);
  }

 private:
  GenTLModule& m_;
  void* handle_;
};

class DescriptionEngineTest : public ProducerTest {
 protected:
  // Loads the port's description, connects it and reads every readable value.
  void ReadAll(void* handle, const char* portName, size_t minimum) {
    SCOPED_TRACE(portName);
    const Description d = ReadDescription(m, handle);
    ASSERT_FALSE(d.xml.empty());
    gcengine::CNodeMapFactory factory(gcengine::ContentType_Xml, d.xml.data(), d.xml.size());
    std::unique_ptr<gcengine::INodeMap> map(factory.CreateNodeMap(portName));
    GenTLPort port(m, handle);
    ASSERT_TRUE(map->Connect(&port, portName));
    const gcengine::ReadAllResult r = gcengine::ReadEveryValue(*map);
    EXPECT_TRUE(r.failures.empty()) << r.failures.size() << " failures, first: " << *r.failures.begin();
    EXPECT_GE(r.read, minimum);
  }
};

TEST_F(DescriptionEngineTest, EveryServedDescriptionLoadsAndReads) {
  ReadAll(tl, "TLPort", 8);
  for (const char* id : {kMonoId, kColourId}) {
    Camera cam;
    Open(cam, id);
    ReadAll(cam.itf, "InterfacePort", 5);
    ReadAll(cam.dev, "DevicePort", 8);
    ReadAll(cam.ds, "StreamPort", 5);
    ReadAll(cam.remote, "Device", 150);
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

}  // namespace
