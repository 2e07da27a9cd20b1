#pragma once
// Statistics of an image: the calculator of the image-statistics unit, made by an image on its
// first statistics request and deleted with it.

namespace Kelvorane {

class Image;
class ImageStatistics;
class ImageStatsCalculator;

ImageStatsCalculator* NewImageStatsCalculator();
void DeleteImageStatsCalculator(ImageStatsCalculator* calculator);
void CalculateImageStatistics(ImageStatsCalculator* calculator, const Image& image, ImageStatistics& statistics);

}  // namespace Kelvorane
