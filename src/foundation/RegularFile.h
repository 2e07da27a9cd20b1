// Files the library reads from paths an application names (description files, producer modules,
// colour-correction files). Only regular files are read: a pipe without a writer would stall a
// plain open for good, and a device or a folder is no file to read.
#pragma once

#include <string>

namespace Kelvorane::detail {

// Opens `path` for reading without blocking and keeps the descriptor only for a regular file.
// Answers the descriptor (the caller closes it), or -1: `*notRegular` then says whether the path
// names something else (a pipe, a device, a folder), otherwise it could not be opened (errno).
int OpenRegularFile(const std::string& path, bool* notRegular);

// Whether `path` names something that exists and is not a regular file, found without opening it
// (for readers that open the path themselves).
bool NamesNonRegularFile(const std::string& path);

}  // namespace Kelvorane::detail
