// The port of a transport-layer module: a small register map plus the module's description
// file, both generated from one feature table so that they always agree.
#pragma once

#include "Port.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norq::sim {

struct Feature {
  enum class Type { String, Integer, Enumeration, Boolean, Command };

  std::string name;
  Type type = Type::Integer;
  bool writable = false;
  bool isVolatile = false;                               // value changes behind the caller's back: never cached
  bool hidden = false;                                   // helper node, not listed in the root category
  std::vector<std::pair<std::string, int64_t>> entries;  // enumeration entries
  std::optional<int64_t> min, max;
  std::string pMax;                   // name of a hidden integer feature giving the maximum
  std::vector<std::string> selected;  // features this one selects

  std::function<std::string()> getString;
  std::function<GC_ERROR(const std::string&)> setString;
  std::function<int64_t()> getInt;
  std::function<GC_ERROR(int64_t)> setInt;  // commands: called with 1 on execution

  // Convenience constructors for the common shapes.
  static Feature Text(std::string name, std::function<std::string()> get, bool isVolatile = false);
  static Feature Int(std::string name, std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set = {});
  static Feature Enum(std::string name, std::vector<std::pair<std::string, int64_t>> entries,
                      std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set = {});
  static Feature Bool(std::string name, std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set = {});
  static Feature Cmd(std::string name, std::function<GC_ERROR(int64_t)> execute);
};

struct DescriptionInfo {
  std::string modelName;  // ModelName attribute of the description
  std::string toolTip;
  std::string fileStem;  // e.g. "NORQ_TLDevice"
  bool zipped = false;
};

class LocalPort : public Port {
 public:
  LocalPort(PortIdentity identity, DescriptionInfo info, std::vector<Feature> features);

  GC_ERROR Read(uint64_t address, void* buffer, size_t* size) override;
  GC_ERROR Write(uint64_t address, const void* buffer, size_t* size) override;
  std::string Url() override { return url_; }
  PortIdentity Identity() override { return identity_; }

  const std::string& DescriptionXml() const { return xml_; }

  static constexpr uint64_t kFileAddress = 0x100000;
  static constexpr uint32_t kStringLength = 256;

 private:
  struct Register {
    uint64_t address;
    uint32_t length;
    const Feature* feature;
  };
  void BuildXml(const DescriptionInfo& info);
  const Register* FindRegister(uint64_t address, size_t size) const;

  PortIdentity identity_;
  std::vector<Feature> features_;
  std::vector<Register> registers_;
  std::string xml_;
  std::string file_;  // bytes served at kFileAddress (XML or zip)
  std::string url_;
  std::mutex writeMutex_;  // one register write at a time
};

}  // namespace norq::sim
