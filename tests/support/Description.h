#pragma once
// The smallest camera description around a body of node elements (schema 1.1), shared by the
// suites that write their nodes inline.
#include <string>
#include <utility>

namespace kvsupport {

inline std::string Describe(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"T\" VendorName=\"V\" "
         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
         body + "\n</RegisterDescription>\n";
}

// Who a full test camera description says it is; the rest of its header (vendor, schema 1.1, GUIDs) is
// the same for every test camera.
struct TestCamera {
  TestCamera(std::string model, std::string toolTip = "", std::string standardNameSpace = "None", int majorVersion = 1,
             int minorVersion = 0, int subMinorVersion = 0)
      : model(std::move(model)),
        toolTip(std::move(toolTip)),
        standardNameSpace(std::move(standardNameSpace)),
        majorVersion(majorVersion),
        minorVersion(minorVersion),
        subMinorVersion(subMinorVersion) {}
  std::string model;
  std::string toolTip;  // none when empty
  std::string standardNameSpace;
  int majorVersion, minorVersion, subMinorVersion;
};

// A full camera description of the test camera around a body of node elements.
inline std::string DescribeCamera(const TestCamera& camera, const std::string& body) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"" + camera.model +
                    "\" VendorName=\"Kelvorane\"";
  if (!camera.toolTip.empty()) xml += " ToolTip=\"" + camera.toolTip + "\"";
  xml += "\n    StandardNameSpace=\"" + camera.standardNameSpace +
         "\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
         "    MajorVersion=\"" +
         std::to_string(camera.majorVersion) + "\" MinorVersion=\"" + std::to_string(camera.minorVersion) +
         "\" SubMinorVersion=\"" + std::to_string(camera.subMinorVersion) +
         "\"\n    ProductGuid=\"11111111-2222-3333-4444-555555555555\" "
         "VersionGuid=\"66666666-7777-8888-9999-000000000000\"\n"
         "    xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
  return xml + body + "</RegisterDescription>\n";
}

}  // namespace kvsupport
