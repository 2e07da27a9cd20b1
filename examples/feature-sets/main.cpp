// Feature sets: dumps the camera's features, stores them to a text file with CFeatureBag, changes the
// camera, and restores the stored set from the file.
#include <ExampleSupport.h>

#include <fstream>

using namespace Kelvorane;
using namespace Kelvorane::GenApi;

// Makes a round trip of the camera's settings through a text file: store, change two features,
// load, compare. The bag that is loaded is a fresh one filled from the file, so the restored
// values really come from disk.
int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "camera-features.txt";
  return example::Run("feature-sets", [&](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    INodeMap& map = camera->GetNodeMap();

    node_vector nodes;
    map.GetNodes(nodes);
    int readable = 0;
    // The cast gives null for a node without a value interface, which is then not counted.
    for (INode* node : nodes)
      if (IsReadable(node) && dynamic_cast<IValue*>(node) != nullptr) ++readable;
    std::printf("node map: %zu nodes, %d readable values; Width = %s, ExposureTime = %s\n", nodes.size(), readable,
                example::Text(map, "Width").c_str(), example::Text(map, "ExposureTime").c_str());

    CFeatureBag saved;
    const int64_t stored = saved.StoreToBag(&map);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read below.
    std::ofstream(path) << saved;
    std::printf("stored %lld features in %s\n", static_cast<long long>(stored), path.c_str());

    const int64_t width = camera->Width->GetValue();
    // Stepping by whole increments keeps the width valid: with an increment of 4, 640 becomes 608.
    camera->Width->SetValue(width - camera->Width->GetInc() * 8);
    camera->ExposureTime->SetValue(camera->ExposureTime->GetValue() / 2);
    std::printf("changed: Width = %s, ExposureTime = %s\n", example::Text(map, "Width").c_str(),
                example::Text(map, "ExposureTime").c_str());

    CFeatureBag loaded;
    std::ifstream in(path);
    in >> loaded;
    GenICam::gcstring_vector errors;
    // Entries that could not be restored are listed without ending the run; only Width decides the
    // outcome.
    loaded.LoadFromBag(&map, true, &errors);
    for (const auto& error : errors) std::printf("  not restored: %s\n", error.c_str());
    std::printf("restored: Width = %s, ExposureTime = %s\n", example::Text(map, "Width").c_str(),
                example::Text(map, "ExposureTime").c_str());
    if (camera->Width->GetValue() != width)
      throw Exception(__LINE__, __FILE__, "main", "the feature set did not restore Width", KELVORANE_ERR_ERROR);
    camera->DeInit();
  });
}
