#pragma once
// Half-size images derived from a polarised source ("Polarized8" or "BayerRGPolarized8"): one polariser
// angle, the glare-reduced image, the Stokes parameters S0/S1/S2, and the degree and angle of linear
// polarisation. Colour sources are demosaiced per angle with the given colour processing.

#include "Image.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API ImageUtilityPolarization {
 public:
  enum PolarizationQuadrant : int {
    QUADRANT_I0 = 0,   // 0 degrees
    QUADRANT_I45 = 1,  // 45 degrees
    QUADRANT_I90 = 2,  // 90 degrees
    QUADRANT_I135 = 3  // 135 degrees
  };

  static ImagePtr ExtractPolarQuadrant(const ImagePtr& srcImage, PolarizationQuadrant desiredQuadrant);
  static void ExtractPolarQuadrant(const ImagePtr& srcImage, ImagePtr& destImage, PolarizationQuadrant desiredQuadrant);
  static ImagePtr CreateGlareReduced(const ImagePtr& srcImage);
  static void CreateGlareReduced(const ImagePtr& srcImage, ImagePtr& destImage);
  static ImagePtr CreateStokesS0(const ImagePtr& srcImage,
                                 ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static void CreateStokesS0(const ImagePtr& srcImage, ImagePtr& destImage,
                             ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static ImagePtr CreateStokesS1(const ImagePtr& srcImage,
                                 ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static void CreateStokesS1(const ImagePtr& srcImage, ImagePtr& destImage,
                             ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static ImagePtr CreateStokesS2(const ImagePtr& srcImage,
                                 ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static void CreateStokesS2(const ImagePtr& srcImage, ImagePtr& destImage,
                             ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static ImagePtr CreateDolp(const ImagePtr& srcImage, ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static void CreateDolp(const ImagePtr& srcImage, ImagePtr& destImage,
                         ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static ImagePtr CreateAolp(const ImagePtr& srcImage, ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
  static void CreateAolp(const ImagePtr& srcImage, ImagePtr& destImage,
                         ColorProcessingAlgorithm colorAlg = COLOR_PROCESSING_DEFAULT);
};

}  // namespace Kelvorane
