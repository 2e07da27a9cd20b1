// Image utilities on an acquired frame: statistics, scaling, normalisation, a heat map and colour
// correction.
#include <ExampleSupport.h>

using namespace Kelvorane;

// Takes one Bayer frame, converts it to colour and shuts the camera down before any processing
// starts. The statistics, the scaling and the colour correction work on the colour image, the
// normalisation and the heat map on a grey copy of it.
int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  return example::Run("image-utilities", [&](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras, "BayerRG8");
    camera->Init();
    *camera->PixelFormat = PixelFormat_BayerRG8;
    camera->BeginAcquisition();
    ImagePtr raw = camera->GetNextImage(2000);
    // The conversion must come before Release, which hands the frame's buffer back; the later
    // steps use only the converted image.
    ImagePtr colour = raw->Convert(PixelFormat_BGR8);
    raw->Release();
    camera->EndAcquisition();
    camera->DeInit();

    ImageStatistics statistics;
    statistics.EnableAll();
    colour->CalculateStatistics(statistics);
    static const char* kNames[] = {"grey", "red", "green", "blue", "hue", "saturation", "lightness"};
    // The channel value indexes kNames, so the names must stay in enumerator order. Starting at
    // RED leaves the grey entry out.
    for (int c = RED; c <= LIGHTNESS; ++c) {
      unsigned int lo = 0, hi = 0;
      float mean = 0;
      statistics.GetPixelValueRange(static_cast<StatisticsChannel>(c), &lo, &hi);
      statistics.GetMean(static_cast<StatisticsChannel>(c), &mean);
      std::printf("%-10s min %3u max %3u mean %6.1f\n", kNames[c], lo, hi, mean);
    }

    // The factor applies to both sides, so 640x480 becomes 320x240.
    ImagePtr half = ImageUtility::CreateScaled(colour, ImageUtility::NEAREST_NEIGHBOR, 0.5);
    std::printf("scaled by 0.5: %zux%zu\n", half->GetWidth(), half->GetHeight());

    ImagePtr grey = colour->Convert(PixelFormat_Mono8);
    ImagePtr stretched = ImageUtility::CreateNormalized(grey, PixelFormat_Mono16);
    std::printf("normalised to Mono16: data range %.0f..%.0f\n", stretched->GetDataAbsoluteMin(),
                stretched->GetDataAbsoluteMax());

    ImagePtr heat = ImageUtilityHeatmap::CreateHeatmap(grey);
    heat->Save((folder + "/heatmap.png").c_str());
    std::printf("heat map saved to %s/heatmap.png\n", folder.c_str());

    // The fields are filled by position, so their order must match the declaration of CCMSettings.
    CCMSettings settings{CLOUDY_6500K, LINEAR, IMX250, "", sRGB, CCM_APPLICATION_GENERIC};
    ImagePtr corrected = ImageUtilityCCM::CreateColorCorrected(colour, settings);
    corrected->Save((folder + "/color-corrected.png").c_str());
    std::printf("colour corrected (linear, 6500 K, sRGB) saved to %s/color-corrected.png\n", folder.c_str());
  });
}
