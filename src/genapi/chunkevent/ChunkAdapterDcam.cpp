/*
 * Defines the DCAM chunk adapter: the shared macro supplies construction, layout check and attach,
 * while the CRC members call the held engine adapter as its own type.
 */
#include <kelvorane/KelvGenApi/ChunkAdapterDcam.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterDcam");

namespace Kelvorane::GenApi {

using EngineDcam = gcengine::adapters::CChunkAdapterDcam;

namespace {
constexpr const char kType[] = "CChunkAdapterDcam";
}

KELV_DEFINE_CHUNK_ADAPTER(CChunkAdapterDcam, EngineDcam, Refuse);

bool CChunkAdapterDcam::HasCRC(unsigned char* pBuffer, long BufferLength) {
  // m_pImpl hands out a base CChunkAdapter pointer, and CallHeld casts it statically to
  // EngineDcam; this holds because the macro's constructor creates exactly that type.
  return KELV_HELD_CALL(EngineDcam, detail::EngineOf(m_pImpl), "HasCRC", kType,
                        [&](EngineDcam& a) { return a.HasCRC(pBuffer, BufferLength); });
}

bool CChunkAdapterDcam::CheckCRC(unsigned char* pBuffer, long BufferLength) {
  return KELV_HELD_CALL(EngineDcam, detail::EngineOf(m_pImpl), "CheckCRC", kType,
                        [&](EngineDcam& a) { return a.CheckCRC(pBuffer, BufferLength); });
}

// SET_GUID writes through a reference cast to the engine's GUID, so a difference in size or field
// offsets must stop the build instead of misplacing values.
static_assert(sizeof(_KELV_GUID) == sizeof(gcengine::adapters::GUID) &&
                  offsetof(_KELV_GUID, Data2) == offsetof(gcengine::adapters::GUID, Data2) &&
                  offsetof(_KELV_GUID, Data3) == offsetof(gcengine::adapters::GUID, Data3) &&
                  offsetof(_KELV_GUID, Data4) == offsetof(gcengine::adapters::GUID, Data4),
              "GUID records differ");

void SET_GUID(_KELV_GUID& rguid, unsigned int l, unsigned short w1, unsigned short w2, unsigned char b1,
              unsigned char b2, unsigned char b3, unsigned char b4, unsigned char b5, unsigned char b6,
              unsigned char b7, unsigned char b8) {
  gcengine::adapters::SET_GUID(reinterpret_cast<gcengine::adapters::GUID&>(rguid), l, w1, w2, b1, b2, b3, b4, b5, b6,
                               b7, b8);
}

}  // namespace Kelvorane::GenApi
