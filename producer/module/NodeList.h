// A module's view of a topology list, and the helpers the system and interface modules share for
// their lists of nodes and of open child modules.
#pragma once

#include "LocalPort.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norq::sim {

// A module's view of a topology list (interfaces of the system, devices of an interface) as of
// its last update, with the selector of its description. Thread-safe.
template <typename Node>
class NodeList {
 public:
  // Takes the current list; returns whether it differs from the previous one.
  bool Update(std::vector<std::shared_ptr<Node>> now) {
    std::lock_guard lock(mutex_);
    bool changed = list_.size() != now.size();
    for (size_t i = 0; !changed && i < now.size(); ++i) changed = list_[i] != now[i];
    list_ = std::move(now);
    if (static_cast<size_t>(selector_) >= list_.size()) selector_ = 0;
    return changed;
  }
  size_t Size() const {
    std::lock_guard lock(mutex_);
    return list_.size();
  }
  std::shared_ptr<Node> At(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < list_.size() ? list_[index] : nullptr;
  }
  std::shared_ptr<Node> Find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& node : list_) {
      if (node->id == id) return node;
    }
    return nullptr;
  }
  int64_t Selector() const {
    std::lock_guard lock(mutex_);
    return selector_;
  }
  GC_ERROR Select(int64_t index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return GC_ERR_INVALID_VALUE;
    selector_ = index;
    return GC_ERR_SUCCESS;
  }
  std::shared_ptr<Node> Selected() const { return At(static_cast<size_t>(Selector())); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Node>> list_;
  int64_t selector_ = 0;
};

// Adds a list selector (InterfaceSelector, DeviceSelector) and its hidden maximum.
template <typename Node>
void AddSelector(std::vector<Feature>& f, const std::string& name, std::vector<std::string> selected,
                 NodeList<Node>& list) {
  Feature selector = Feature::Int(
      name, [&list] { return list.Selector(); }, [&list](int64_t v) { return list.Select(v); });
  selector.isVolatile = true;
  selector.min = 0;
  selector.pMax = name + "Max";
  selector.selected = std::move(selected);
  f.push_back(selector);
  Feature max = Feature::Int(name + "Max", [&list] {
    const size_t n = list.Size();
    return static_cast<int64_t>(n == 0 ? 0 : n - 1);
  });
  max.hidden = max.isVolatile = true;
  f.push_back(max);
}

// Drops expired entries and returns the live ones.
template <typename T>
std::vector<std::shared_ptr<T>> LiveModules(std::vector<std::weak_ptr<T>>& list) {
  std::vector<std::shared_ptr<T>> live;
  for (auto& weak : list) {
    if (auto strong = weak.lock(); strong && !strong->IsClosed()) live.push_back(std::move(strong));
  }
  list.clear();
  for (auto& strong : live) list.push_back(strong);
  return live;
}

// Shuts down every module still open through a parent (`mutex` guards `open`).
template <typename T>
void ShutdownOpen(std::mutex& mutex, std::vector<std::weak_ptr<T>>& open) {
  std::vector<std::shared_ptr<T>> live;
  {
    std::lock_guard lock(mutex);
    live = LiveModules(open);
    open.clear();
  }
  for (auto& module : live) module->Shutdown();
}

// Writes the ID of entry `index` of a list.
template <typename Node>
GC_ERROR IdAt(const NodeList<Node>& list, uint32_t index, std::string* id) {
  std::shared_ptr<Node> node = list.At(index);
  if (!node) return GC_ERR_INVALID_INDEX;
  *id = node->id;
  return GC_ERR_SUCCESS;
}

}  // namespace norq::sim
