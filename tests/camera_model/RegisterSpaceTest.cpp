/*
 * Builds a register space from minimal settings and checks its default width and payload size.
 */
#include <gtest/gtest.h>

#include "CameraModel.h"

using namespace norq::camera;

TEST(RegisterSpace, Smoke) {
  CameraSettings s;
  s.model = "Sim";
  s.serial = "1234";
  s.pixelFormats = {0x01080001};
  RegisterSpace space(s);
  EXPECT_EQ(space.GetInteger("Width"), 1280);
  EXPECT_EQ(space.GetInteger("PayloadSize"), 1280 * 1024);
}
