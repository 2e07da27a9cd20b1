// Chunk data: the camera appends frame ID, time stamp and a CRC to every frame; the library parses
// them into the image's ChunkData and checks the CRC.
#include <ExampleSupport.h>

using namespace Kelvorane;

int main() {
  return example::Run("chunk-data", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    camera->ChunkModeActive->SetValue(true);
    for (auto chunk : {ChunkSelector_FrameID, ChunkSelector_Timestamp, ChunkSelector_CRC}) {
      *camera->ChunkSelector = chunk;
      camera->ChunkEnable->SetValue(true);
    }
    camera->BeginAcquisition();
    for (int i = 0; i < 5; ++i) {
      ImagePtr image = camera->GetNextImage(2000);
      const ChunkData& chunks = image->GetChunkData();
      const bool crcOk = image->HasCRC() && image->CheckCRC();
      std::printf("frame %llu: chunk frame ID %lld, chunk time stamp %lld, CRC %s\n",
                  static_cast<unsigned long long>(image->GetFrameID()), static_cast<long long>(chunks.GetFrameID()),
                  static_cast<long long>(chunks.GetTimestamp()), crcOk ? "ok" : "MISMATCH");
      if (!crcOk || static_cast<uint64_t>(chunks.GetFrameID()) != image->GetFrameID())
        throw Exception(__LINE__, __FILE__, "main", "chunk data does not match the frame", KELVORANE_ERR_ERROR);
      image->Release();
    }
    camera->EndAcquisition();
    camera->ChunkModeActive->SetValue(false);
    camera->DeInit();
  });
}
