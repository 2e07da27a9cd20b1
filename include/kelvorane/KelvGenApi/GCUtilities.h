#pragma once
// Utility functions of the Kelvorane::GenICam namespace: tokenising, environment variables and
// "$(NAME)" substitution, module paths, URL encoding, the GenICam folder settings and file
// listing. Failures raise Kelvorane::Exception (-2004 run time, -2010 allocation).

#include "GCString.h"
#include "GCStringVector.h"
#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenICam {

// Appends the tokens of text (separated by any character of delimiters) to tokens; empty
// tokens are never produced.
KELVORANE_API void Tokenize(const gcstring& text, gcstring_vector& tokens, const gcstring& delimiters);

KELVORANE_API bool DoesEnvironmentVariableExist(const gcstring& name);
// Writes value and returns true when the variable is set; otherwise leaves value alone.
KELVORANE_API bool GetValueOfEnvironmentVariable(const gcstring& name, gcstring& value);
// The value; -2004 when the variable is not set.
KELVORANE_API gcstring GetValueOfEnvironmentVariable(const gcstring& name);
// Expands every "$(NAME)" once, left to right (inserted values are not expanded again); with
// replaceBlanks every blank then becomes "%20". A missing variable raises -2004 and leaves
// text unchanged.
KELVORANE_API void ReplaceEnvironmentVariables(gcstring& text, bool replaceBlanks = false);
// Canonical path of the loaded module (shared object or executable) holding address; empty
// when unknown.
KELVORANE_API gcstring GetModulePathFromFunction(void* address);
KELVORANE_API gcstring UrlEncode(const gcstring& text);
KELVORANE_API gcstring UrlDecode(const gcstring& text);

// Process-wide folder settings; an empty setting falls back to its environment variable
// (GENICAM_CACHE_V3_0, GENICAM_LOG_CONFIG_V3_0, GENICAM_CLPROTOCOL), and -2004 when that is
// unset too. One trailing "/" or "\" is removed.
KELVORANE_API void SetGenICamCacheFolder(const gcstring& path);
KELVORANE_API gcstring GetGenICamCacheFolder();
KELVORANE_API void SetGenICamLogConfig(const gcstring& path);
KELVORANE_API gcstring GetGenICamLogConfig();
KELVORANE_API void SetGenICamCLProtocolFolder(const gcstring& path);
KELVORANE_API gcstring GetGenICamCLProtocolFolder();

// Appends the bare names matching pattern ("$(NAME)" expanded first); "." and ".." are
// skipped. No match appends nothing.
KELVORANE_API void GetFiles(const gcstring& pattern, gcstring_vector& files, bool directoriesOnly = false);

}  // namespace GenICam
}  // namespace Kelvorane
