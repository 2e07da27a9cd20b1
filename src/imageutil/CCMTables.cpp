/*
 * Serves built-in colour-correction matrices and luminances, looked up by a temperature key from 0
 * to 6. Linear matrices and luminances are stored directly, while the advanced matrices are
 * assembled at compile time from the linear ones and three separately calibrated sets for key 4.
 * The lookup functions check the key, then hand out pointers into this constant data, which
 * callers neither free nor modify, or report that there is no entry.
 */
#include "imageutil/CCMTables.h"

#include <array>
#include <cstddef>

namespace Kelvorane {
namespace ImageUtil {
namespace {

constexpr int kTemperatures = 7;  // keys 0..6

constexpr std::array<float, kTemperatures> kLuminance = {0.250942f, 0.248962f, 0.249653f, 0.252398f,
                                                         0.252643f, 0.252798f, 0.251233f};

// The outer index is the temperature key, so the order here must agree with kLuminance and the
// advanced entries.
constexpr float kLinear[kTemperatures][9] = {
    {0.890625f, 0.4755859375f, -0.3212890625f, -0.669921875f, 1.927734375f, -0.2060546875f, 0.1103515625f,
     -0.8330078125f, 1.7236328125f},
    {1.19140625f, -0.05078125f, -0.111328125f, -0.578125f, 1.8720703125f, -0.2724609375f, 0.1005859375f, -0.8330078125f,
     1.732421875f},
    {1.2919921875f, -0.2275390625f, -0.064453125f, -0.607421875f, 1.8388671875f, -0.228515625f, 0.1123046875f,
     -0.833984375f, 1.7236328125f},
    {1.2041015625f, 0.2236328125f, -0.427734375f, -0.5263671875f, 1.77734375f, -0.2275390625f, 0.099609375f,
     -0.853515625f, 1.7783203125f},
    {1.4072265625f, -0.0205078125f, -0.38671875f, -0.4658203125f, 1.78515625f, -0.2978515625f, 0.0947265625f,
     -0.685546875f, 1.6201171875f},
    {1.5166015625f, -0.1142578125f, -0.4013671875f, -0.4375f, 1.802734375f, -0.3427734375f, 0.0849609375f,
     -0.5986328125f, 1.5458984375f},
    {1.3828125f, -0.1318359375f, -0.251953125f, -0.533203125f, 1.8076171875f, -0.265625f, 0.1025390625f, -0.833984375f,
     1.7333984375f},
};

// Advanced matrices. The 6500 K entries are calibrations of their own; every other entry of a table has
// the linear matrix of its temperature as its linear part and zero product and square terms, so an
// advanced correction there equals the linear one (the gain it applies cancels).
constexpr float kAdvancedOffCloudy[27] = {1.7383f,  0.0868f,  0.3592f,  3.4637f,  -1.0023f, 3.0529f, -1.8875f,
                                          -3.4389f, -1.6702f, -0.5477f, 2.9908f,  -0.2124f, 2.439f,  -0.6077f,
                                          2.7653f,  -0.4504f, -4.5349f, -1.1504f, 0.1248f,  -0.758f, 3.0707f,
                                          2.2196f,  -1.1149f, 5.9171f,  -0.5653f, -3.367f,  -4.9294f};
constexpr float kAdvancedSRGBCloudy[27] = {
    1.561902f,  -0.428847f, -0.136501f, 4.097411f,  -1.343288f, 0.505435f, -1.676306f, -1.578455f, -0.039192f,
    -0.420095f, 1.756663f,  -0.327041f, -1.073151f, 0.445584f,  -0.65644f, 0.258124f,  0.815104f,  0.183343f,
    0.224243f,  -0.898417f, 1.67959f,   0.620313f,  0.136109f,  -1.44557f, -0.482793f, 0.580538f,  0.60409f};
constexpr float kAdvancedMicroscopyCloudy[27] = {
    0.88073736f, -0.09930947f, 0.13649268f,  2.5074036f,   -0.6317923f,   0.3371624f,  -0.9017628f,
    -1.6239284f, 0.33453634f,  -0.35998464f, 1.2690338f,   -0.038055867f, -0.9362424f, 0.48112068f,
    -1.0142114f, 0.16413791f,  1.0387614f,   0.28563085f,  -0.038750365f, -0.3610934f, 1.357971f,
    0.29708728f, 0.1960566f,   -0.85706127f, -0.20529048f, 0.087547466f,  0.543097f};

// The key whose advanced matrices come from the calibrated arrays above instead of being widened
// from kLinear.
constexpr int kCloudy = 4;
constexpr int kTables = 3;

// A struct wraps the array because a function cannot return a bare array. The zero initialiser
// also lets BuildAdvanced declare one in a constant expression under language rules before C++20.
struct AdvancedEntries {
  float entry[kTables][kTemperatures][27] = {};
};

constexpr AdvancedEntries BuildAdvanced() {
  AdvancedEntries a;
  // This order defines the table numbers and must match TableIndex; swapping two entries would
  // silently return the wrong family.
  const float* cloudy[kTables] = {kAdvancedOffCloudy, kAdvancedSRGBCloudy, kAdvancedMicroscopyCloudy};
  for (int t = 0; t < kTables; ++t) {
    for (int k = 0; k < kTemperatures; ++k) {
      for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 9; ++c) {
          // Widens a 3x3 row to nine columns. For key 0, row 1, column 2, entry 11 takes
          // kLinear[0][5], -0.2060546875; column 3 of that row, entry 12, becomes 0. For key 4 all
          // 27 values are copied unchanged, so entry 9 of table 1 is -0.420095.
          a.entry[t][k][row * 9 + c] = k == kCloudy ? cloudy[t][row * 9 + c] : c < 3 ? kLinear[k][row * 3 + c] : 0.0f;
        }
      }
    }
  }
  return a;
}

// Being constexpr, the table is complete before any code runs, so lookups do not depend on the
// initialisation order of other static objects.
constexpr AdvancedEntries kAdvanced = BuildAdvanced();

int TableIndex(AdvancedTable table) {
  switch (table) {
    case AdvancedTable::ColorSpaceOff:
      return 0;
    case AdvancedTable::SRGB:
      return 1;
    case AdvancedTable::Microscopy:
      return 2;
  }
  // Reached only by a value outside the enumerators, which falls back to the colour-space-off
  // table.
  return 0;
}

// Keys 0 .. count-1 have an entry; the colour-space-off table has none for key 6.
int KeyCount(AdvancedTable table) { return table == AdvancedTable::ColorSpaceOff ? 6 : kTemperatures; }

}  // namespace

const float* FindLinearMatrix(int temperature) {
  return (temperature >= 0 && temperature < kTemperatures) ? kLinear[temperature] : nullptr;
}

// The limit depends on the table: key 6 gives null for ColorSpaceOff, although BuildAdvanced fills
// that slot too, but a matrix for SRGB and Microscopy. Callers must test for null before reading
// the 27 floats.
const float* FindAdvancedMatrix(AdvancedTable table, int temperature) {
  if (temperature < 0 || temperature >= KeyCount(table)) return nullptr;
  return kAdvanced.entry[TableIndex(table)][temperature];
}

// An unknown key returns false and leaves the output untouched. The pointer is not checked, so it
// must be valid; key 3 stores 0.252398.
bool FindCalibratedLuminance(int temperature, float* luminance) {
  if (temperature < 0 || temperature >= kTemperatures) return false;
  *luminance = kLuminance[static_cast<size_t>(temperature)];
  return true;
}

}  // namespace ImageUtil
}  // namespace Kelvorane
