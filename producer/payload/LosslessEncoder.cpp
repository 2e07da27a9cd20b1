// Lossless "ZEMB" v1.0 payloads: canonical Huffman codes over prediction differences, packed into
// independently decodable blocks.
//
// Payload: 16-byte header, 256 bytes of 4-bit code lengths (512 symbols), the blocks, 8 zero bytes.
// Block:   [first sample][second sample][bit stream][zero padding][offset u32][count u32].
// Every block but the last is exactly blockBytes long; the last ends right after its trailer.
// The bit stream fills each byte from bit 0 up; each code goes in most significant bit first.
#include "PayloadEncoders.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace norq::payload {
namespace {

constexpr uint32_t kMaxCodeLength = 14;
constexpr uint32_t kCodeSpace = 1u << kMaxCodeLength;
constexpr std::size_t kLengthsOffset = 16;
constexpr std::size_t kBlocksOffset = 272;
constexpr std::size_t kTrailerBytes = 8;
constexpr std::size_t kTailBytes = 8;
constexpr uint32_t kMinBlockBytes = 16;
constexpr uint32_t kMaxBlockBytes = 0xFFFFu * 8;

using Lengths = std::array<uint8_t, kLosslessSymbolCount>;

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t SymbolFor(uint32_t d, DifferenceSymbols kind) {
  switch (kind) {
    case DifferenceSymbols::Signed:
      return static_cast<uint16_t>(d < 128 ? d + 255 : d - 1);
    case DifferenceSymbols::Unsigned:
      return static_cast<uint16_t>(d + 255);
    case DifferenceSymbols::Negative:
      return static_cast<uint16_t>(d == 0 ? 511 : d - 1);
  }
  throw PayloadError("EncodeLossless: unknown difference-symbol choice");
}

// Optimal code lengths limited to kMaxCodeLength (package-merge). Symbols of zero frequency get no
// code; when fewer than two symbols occur, unused ones near the middle are added so that the code
// stays complete with lengths of at least 1.
Lengths LimitedCodeLengths(const std::array<uint64_t, kLosslessSymbolCount>& freq) {
  std::vector<uint16_t> symbols;
  for (uint16_t s = 0; s < kLosslessSymbolCount; ++s)
    if (freq[s] != 0) symbols.push_back(s);
  for (uint16_t s = 255; symbols.size() < 2; ++s)
    if (freq[s] == 0) symbols.push_back(s);
  std::sort(symbols.begin(), symbols.end(),
            [&](uint16_t a, uint16_t b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });

  // Nodes 0..n−1 are the leaves in weight order; later nodes are packages of two earlier nodes.
  struct Node {
    uint64_t weight;
    int32_t left, right;  // −1 for leaves
  };
  const std::size_t n = symbols.size();
  const std::size_t keep = 2 * n - 2;  // only the lightest 2n−2 items of a list ever matter
  std::vector<Node> nodes;
  nodes.reserve(n * kMaxCodeLength);
  std::vector<int32_t> list(n);
  for (std::size_t i = 0; i < n; ++i) {
    nodes.push_back({freq[symbols[i]], -1, -1});
    list[i] = static_cast<int32_t>(i);
  }
  std::vector<int32_t> next;
  for (uint32_t level = 2; level <= kMaxCodeLength; ++level) {
    next.clear();
    std::size_t leaf = 0, pair = 0;
    while (next.size() < keep && (leaf < n || pair + 1 < list.size())) {
      const bool havePackage = pair + 1 < list.size();
      const uint64_t packageWeight = havePackage ? nodes[list[pair]].weight + nodes[list[pair + 1]].weight : 0;
      if (leaf < n && (!havePackage || nodes[leaf].weight <= packageWeight)) {
        next.push_back(static_cast<int32_t>(leaf++));
      } else {
        nodes.push_back({packageWeight, list[pair], list[pair + 1]});
        next.push_back(static_cast<int32_t>(nodes.size() - 1));
        pair += 2;
      }
    }
    list.swap(next);
  }

  // A leaf's code length is the number of times it occurs inside the chosen items.
  Lengths lengths;
  lengths.fill(kLosslessUnusedLength);
  std::vector<uint32_t> depth(n, 0);
  std::vector<int32_t> stack(list.begin(), list.end());
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    if (nodes[i].left < 0) {
      ++depth[i];
    } else {
      stack.push_back(nodes[i].left);
      stack.push_back(nodes[i].right);
    }
  }
  for (std::size_t i = 0; i < n; ++i) lengths[symbols[i]] = static_cast<uint8_t>(depth[i]);
  return lengths;
}

void CheckComplete(const Lengths& lengths) {
  uint64_t filled = 0;
  for (uint8_t len : lengths) {
    if (len > kLosslessUnusedLength)
      throw PayloadError("EncodeLossless: code length " + std::to_string(len) + " is above 15");
    if (len <= kMaxCodeLength) filled += kCodeSpace >> len;
  }
  if (filled != kCodeSpace)
    throw PayloadError("EncodeLossless: code lengths do not form a complete code (fill " + std::to_string(filled) +
                       " of 16384)");
}

// Canonical codes, bit-reversed so that they can be shifted into an LSB-first stream.
std::array<uint16_t, kLosslessSymbolCount> StreamCodes(const Lengths& lengths) {
  std::array<uint16_t, kLosslessSymbolCount> order;
  for (uint16_t s = 0; s < kLosslessSymbolCount; ++s) order[s] = s;
  std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return lengths[a] < lengths[b]; });
  std::array<uint16_t, kLosslessSymbolCount> codes{};
  uint32_t code = 0, previous = 0;
  for (uint16_t s : order) {
    const uint32_t len = lengths[s];
    if (len > kMaxCodeLength) break;
    if (len > previous) code <<= (len - previous);
    uint32_t reversed = 0;
    for (uint32_t b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
    codes[s] = static_cast<uint16_t>(reversed);
    ++code;
    previous = len;
  }
  return codes;
}

// Appends whole blocks to the payload and writes one block's bit stream.
class BlockWriter {
 public:
  BlockWriter(std::vector<uint8_t>& out, uint32_t blockBytes)
      : out_(out),
        blockBytes_(blockBytes),
        // 2 stored samples + floor(b/8) + 1 stream bytes + trailer must fit in the block.
        maxBits_(8 * (blockBytes - 2 - kTrailerBytes - 1) + 7) {}

  uint32_t MaxBits() const { return maxBits_; }

  void Open(uint8_t first, uint8_t second) {
    start_ = out_.size();
    out_.resize(start_ + blockBytes_, 0);
    out_[start_] = first;
    out_[start_ + 1] = second;
    cursor_ = start_ + 2;
    acc_ = 0;
    pending_ = 0;
  }

  void Put(uint32_t reversedCode, uint32_t length) {
    acc_ |= static_cast<uint64_t>(reversedCode) << pending_;
    pending_ += length;
    if (pending_ >= 32) {
      PutU32(&out_[cursor_], static_cast<uint32_t>(acc_));
      cursor_ += 4;
      acc_ >>= 32;
      pending_ -= 32;
    }
  }

  // Ends the stream with floor(b/8) + 1 bytes (the decoder needs a byte beyond the last code's
  // byte), then writes the trailer. The last block is cut right after its trailer.
  void Close(uint32_t offset, uint32_t count, bool last) {
    for (; pending_ >= 8; pending_ -= 8, acc_ >>= 8) out_[cursor_++] = static_cast<uint8_t>(acc_);
    out_[cursor_++] = static_cast<uint8_t>(acc_);
    std::size_t trailer = start_ + blockBytes_ - kTrailerBytes;
    if (last) {
      trailer = cursor_;
      out_.resize(trailer + kTrailerBytes);
    }
    PutU32(&out_[trailer], offset);
    PutU32(&out_[trailer + 4], count);
  }

 private:
  std::vector<uint8_t>& out_;
  const uint32_t blockBytes_;
  const uint32_t maxBits_;
  std::size_t start_ = 0;
  std::size_t cursor_ = 0;
  uint64_t acc_ = 0;
  uint32_t pending_ = 0;
};

}  // namespace

std::vector<uint8_t> EncodeLossless(const uint8_t* samples, uint32_t width, uint32_t height, bool mono,
                                    const LosslessOptions& options) {
  const uint64_t total = static_cast<uint64_t>(width) * height;
  if (width == 0 || height == 0)
    throw PayloadError("EncodeLossless: image size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is empty");
  if (total > UINT32_MAX)
    throw PayloadError("EncodeLossless: image of " + std::to_string(total) +
                       " samples does not fit 32-bit run offsets");
  if (samples == nullptr) throw PayloadError("EncodeLossless: samples are null");
  const uint32_t blockBytes = options.blockBytes;
  if (blockBytes % 8 != 0 || blockBytes < kMinBlockBytes || blockBytes > kMaxBlockBytes)
    throw PayloadError("EncodeLossless: block size " + std::to_string(blockBytes) +
                       " is not a multiple of 8 from 16 to 524280");

  const uint32_t distance = mono ? 1 : 2;
  auto difference = [&](uint64_t i) { return static_cast<uint8_t>(samples[i] - samples[i - distance]); };

  std::array<uint16_t, 256> symbolOf;
  for (uint32_t d = 0; d < 256; ++d) symbolOf[d] = SymbolFor(d, options.symbols);

  Lengths lengths;
  if (options.codeLengths) {
    lengths = *options.codeLengths;
  } else {
    // Every coded sample lies at index 2 or later; counting all of them over-approximates the
    // coded set by the stored samples of later blocks, which only costs unused code space.
    std::array<uint64_t, 256> diffCount{};
    for (uint64_t i = 2; i < total; ++i) ++diffCount[difference(i)];
    std::array<uint64_t, kLosslessSymbolCount> freq{};
    for (uint32_t d = 0; d < 256; ++d) freq[symbolOf[d]] += diffCount[d];
    lengths = LimitedCodeLengths(freq);
  }
  CheckComplete(lengths);
  const auto codes = StreamCodes(lengths);

  // Per difference: code length, or 0xFF when its symbol has no code.
  std::array<uint8_t, 256> lengthOf;
  std::array<uint16_t, 256> codeOf;
  for (uint32_t d = 0; d < 256; ++d) {
    const uint16_t s = symbolOf[d];
    lengthOf[d] = lengths[s] <= kMaxCodeLength ? lengths[s] : 0xFF;
    codeOf[d] = codes[s];
  }

  std::vector<uint8_t> out(kBlocksOffset, 0);
  std::memcpy(out.data(), "ZEMB", 4);
  out[4] = 1;
  out[5] = 0;
  out[6] = mono ? 1 : 0;
  out[7] = 8;
  out[8] = static_cast<uint8_t>((blockBytes / 8) & 0xFF);
  out[9] = static_cast<uint8_t>((blockBytes / 8) >> 8);
  for (std::size_t k = 0; k < kLosslessSymbolCount / 2; ++k)
    out[kLengthsOffset + k] = static_cast<uint8_t>(lengths[2 * k] | (lengths[2 * k + 1] << 4));
  out.reserve(kBlocksOffset + total + total / 8 + blockBytes + kTailBytes);

  BlockWriter block(out, blockBytes);
  auto codeLength = [&](uint64_t i) -> uint32_t {
    const uint8_t len = lengthOf[difference(i)];
    if (len == 0xFF)
      throw PayloadError("EncodeLossless: the code lengths give no code to the difference at sample " +
                         std::to_string(i));
    return len;
  };

  // Runs never span segments: the whole image, or one row each.
  const uint64_t segment = options.runsEndAtRowEnds ? width : total;
  for (uint64_t segStart = 0; segStart < total; segStart += segment) {
    const uint64_t segEnd = std::min(segStart + segment, total);
    uint64_t pos = segStart;
    while (pos < segEnd) {
      block.Open(samples[pos], pos + 1 < segEnd ? samples[pos + 1] : 0);
      uint64_t i = pos + 2;
      uint32_t bits = 0;
      for (; i < segEnd; ++i) {
        const uint32_t len = codeLength(i);
        // Never leave a single sample for the next block: it would make a run of one.
        const uint32_t need = i + 2 == segEnd ? len + codeLength(i + 1) : len;
        if (bits + need > block.MaxBits()) break;
        block.Put(codeOf[difference(i)], len);
        bits += len;
      }
      const uint64_t end = std::min(i, segEnd);
      block.Close(static_cast<uint32_t>(pos), static_cast<uint32_t>(end - pos), end == total);
      pos = end;
    }
  }
  out.resize(out.size() + kTailBytes, 0);
  return out;
}

}  // namespace norq::payload
