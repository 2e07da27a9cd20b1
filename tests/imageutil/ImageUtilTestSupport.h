// Small images for the utility tests, built from sample lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>

namespace kelvtest {

// A library-owned image of the given format holding the samples (row after row, packed).
template <class T>
Kelvorane::ImagePtr MakeImage(size_t width, size_t height, Kelvorane::PixelFormatEnums format,
                              const std::vector<T>& samples, size_t offsetX = 0, size_t offsetY = 0) {
  Kelvorane::ImagePtr image = Kelvorane::Image::Create();
  image->ResetImage(width, height, offsetX, offsetY, format);
  std::memcpy(image->GetData(), samples.data(), samples.size() * sizeof(T));
  return image;
}

template <class T>
std::vector<T> Samples(const Kelvorane::ImagePtr& image, size_t count) {
  const T* data = static_cast<const T*>(image->GetData());
  return std::vector<T>(data, data + count);
}

// Runs f, which must throw Kelvorane::Exception with the code and a message containing text.
template <class F>
void ExpectRefusal(F&& f, int code, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception; expected " << code << " " << text;
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(static_cast<int>(e.GetError()), code) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

}  // namespace kelvtest
