#pragma once
// Colour correction of 8- and 16-bit RGB/BGR images (with or without alpha) with a built-in matrix of a
// calibrated sensor or with a custom matrix handed over as an enciphered code.

#include <string>

#include "Image.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

enum CCMColorTemperature : int {
  TUNGSTEN_2800K = 0,
  WARM_FLUORESCENT_3000K = 1,
  COOL_FLUORESCENT_4000K = 2,
  SUNNY_5000K = 3,
  CLOUDY_6500K = 4,
  SHADE_8000K = 5
};

enum CCMType : int { LINEAR = 0, ADVANCED = 1 };

enum CCMSensor : int { IMX250 = 0 };

enum CCMColorSpace : int { OFF = 0, sRGB = 1 };

enum CCMApplication : int { CCM_APPLICATION_GENERIC = 0, CCM_APPLICATION_MICROSCOPY = 1 };

struct CCMSettings {
  CCMColorTemperature ColorTemperature;
  CCMType Type;
  CCMSensor Sensor;
  std::string CustomCCMCode;  // empty: built-in tables; otherwise an enciphered matrix of 9 or 27 numbers
  CCMColorSpace ColorSpace;
  CCMApplication Application;
};

class KELVORANE_API ImageUtilityCCM {
 public:
  // A new image with the source's geometry and pixel format.
  static ImagePtr CreateColorCorrected(const ImagePtr& srcImage, const CCMSettings& settings);
  // Into a destination of the source's size in any of the eight admitted formats.
  static void CreateColorCorrected(const ImagePtr& srcImage, ImagePtr& destImage, const CCMSettings& settings);
};

}  // namespace Kelvorane
