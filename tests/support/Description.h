#pragma once
// The smallest camera description around a body of node elements (schema 1.1), shared by the
// suites that write their nodes inline.
#include <string>

namespace kvsupport {

inline std::string Describe(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"T\" VendorName=\"V\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           body + "\n</RegisterDescription>\n";
}

} // namespace kvsupport
