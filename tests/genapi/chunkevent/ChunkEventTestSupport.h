#pragma once
// Fixtures of the chunk and event suites: a node map of the library with chunk and event ports,
// buffer and message builders (over support/ChunkBuffers.h), and the expectations on library exceptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "genapi/GenApiTestSupport.h"
#include "support/ChunkBuffers.h"

namespace cetest {

using namespace Kelvorane::GenApi;
using genapitest::LogCapture;
using genapitest::Raised;
using Kelvorane::Error;
using Kelvorane::GenICam::gcstring;
using kvsupport::Append;
using kvsupport::Be;
using kvsupport::Bytes;
using kvsupport::Chunk;
using kvsupport::Le;
using kvsupport::WordTrailer;

// Chunk ports A001 (frame ID), A002 (exposure time), 32-digit GUID; event port 9001 whose features
// are laid out for each transport's event head.
const char* Description();

// A node map of the library with Description() loaded.
std::unique_ptr<NodeMap> LoadedMap();

int64_t IntValue(INodeMap& map, const char* name);
double FloatValue(INodeMap& map, const char* name);
bool Readable(INodeMap& map, const char* name);

// Expects body to raise code with message, unit and function, after one error trace.
void ExpectRaised(const std::function<void()>& body, Error code, const std::string& message, const char* unit,
                  const char* function);
// Expects -1009 "Parameter is not initialized. <name> is NULL.".
void ExpectNotInitialized(const std::function<void()>& body, const char* name, const char* unit, const char* function);
// Expects a translated engine exception: code, unit, function and "GenICam::<kind>= " first.
void ExpectEngineError(const std::function<void()>& body, Error code, const char* kind, const char* unit,
                       const char* function);

// A DCAM buffer: data, then the 24-byte GUID tag; with the checksum word at the end.
Bytes DcamBuffer(const Bytes& data, bool withCrc);
// The GUID of the description's GUID chunk port.
constexpr uint32_t kGuidData1 = 0x01234567;

// A GigE Vision EVENTDATA_CMD packet for event ID, with its timestamp and data.
Bytes GevEventData(uint16_t id, uint64_t timestamp, const Bytes& data);

}  // namespace cetest
