#pragma once
// Singleton<T>: marks a class with exactly one process-wide instance.
//
//   class ImageFiler : public Singleton<ImageFiler> {
//     friend class Singleton<ImageFiler>;   // when the constructor is private
//     ImageFiler();
//   };
//   ImageFiler& filer = ImageFiler::Instance();
//
// Instance() creates the object on first use (thread-safe) and never destroys it, so it stays
// usable while other objects are torn down at process exit. Classes that count their users and
// manage the lifetime themselves may derive from it for the marker and the virtual destructor
// alone.

namespace Kelvorane {

template <typename T>
class Singleton {
 public:
  static T& Instance() {
    static T* instance = new T();
    return *instance;
  }

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
  virtual ~Singleton() = default;

 protected:
  Singleton() = default;
};

}  // namespace Kelvorane
