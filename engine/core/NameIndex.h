// The node map's name index: open addressing over (hash, name, node), no allocation per entry and
// no pointer chasing on a look-up until the hashes match.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace gcengine::detail {

class NodeBase;

class NameIndex {
 public:
  void Reserve(size_t count) {
    size_t wanted = 16;
    while (wanted < count * 2) wanted *= 2;
    if (wanted > m_slots.size()) Rehash(wanted);
  }
  // The name must stay valid as long as the index (it is the node's own name).
  bool Insert(std::string_view name, NodeBase* node) {
    if ((m_count + 1) * 2 > m_slots.size()) Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    uint64_t hash = Hash(name);
    for (size_t i = hash & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
      Slot& s = m_slots[i];
      if (!s.node) {
        s = {hash, name, node};
        ++m_count;
        return true;
      }
      if (s.hash == hash && s.name == name) return false;
    }
  }
  NodeBase* Find(std::string_view name) const {
    if (m_slots.empty()) return nullptr;
    uint64_t hash = Hash(name);
    for (size_t i = hash & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
      const Slot& s = m_slots[i];
      if (!s.node) return nullptr;
      if (s.hash == hash && s.name == name) return s.node;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view name;
    NodeBase* node = nullptr;
  };
  // Eight bytes per step (names are mostly 10 to 40 characters), then a final mix.
  static uint64_t Hash(std::string_view s) {
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h = uint64_t(s.size()) * k;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = (h ^ w) * k;
      h ^= h >> 32;
    }
    if (i < s.size()) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      h = (h ^ w) * k;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }
  void Rehash(size_t size) {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.resize(size);
    m_count = 0;
    for (const Slot& s : old)
      if (s.node) Insert(s.name, s.node);
  }

  std::vector<Slot> m_slots;
  size_t m_count = 0;
};

}  // namespace gcengine::detail
