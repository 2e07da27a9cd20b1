// Builds a one-file ZIP archive (raw deflate) in memory, as description files are shipped.
#pragma once

#include <string>

namespace norq::sim {

std::string ZipOneFile(const std::string& fileName, const std::string& content);

}  // namespace norq::sim
