// Bounds-checked read cursor over a byte block.
//
// Every reader of outside bytes (djay blobs, Serato files, audio tags, logs)
// walks its input through a Cursor: each read states how many bytes it needs
// and fails instead of reading past the end. Reads never throw; callers test
// `has(n)` or use the optional-returning helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo {

// A block of raw bytes. string_view gives find() and substr() for free; the
// bytes are not assumed to be text.
using Bytes = std::string_view;

class Cursor {
 public:
  explicit Cursor(Bytes data, std::size_t pos = 0) : data_(data), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  bool at_end() const { return pos_ >= data_.size(); }
  bool has(std::size_t n) const { return remaining() >= n; }
  Bytes data() const { return data_; }

  // Moves forward by n bytes, at most to the end.
  void skip(std::size_t n) { pos_ += n < remaining() ? n : remaining(); }
  void seek(std::size_t p) { pos_ = p < data_.size() ? p : data_.size(); }

  // The byte at the position plus `ahead`, or none past the end.
  std::optional<std::uint8_t> peek(std::size_t ahead = 0) const {
    if (remaining() <= ahead) return std::nullopt;
    return static_cast<std::uint8_t>(data_[pos_ + ahead]);
  }
  std::optional<std::uint8_t> u8() {
    auto b = peek();
    if (b) ++pos_;
    return b;
  }
  // n bytes from the position, or none when fewer remain (nothing consumed).
  std::optional<Bytes> take(std::size_t n) {
    if (!has(n)) return std::nullopt;
    Bytes b = data_.substr(pos_, n);
    pos_ += n;
    return b;
  }
  // Up to n bytes: cut off at the end of the data.
  Bytes take_upto(std::size_t n) {
    std::size_t k = n < remaining() ? n : remaining();
    Bytes b = data_.substr(pos_, k);
    pos_ += k;
    return b;
  }
  std::optional<std::uint32_t> u32be() {
    auto b = take(4);
    if (!b) return std::nullopt;
    return load_u32be(*b);
  }
  std::optional<std::uint32_t> u32le() {
    auto b = take(4);
    if (!b) return std::nullopt;
    return load_u32le(*b);
  }

  static std::uint32_t load_u32be(Bytes b) {
    return (std::uint32_t(std::uint8_t(b[0])) << 24) | (std::uint32_t(std::uint8_t(b[1])) << 16) |
           (std::uint32_t(std::uint8_t(b[2])) << 8) | std::uint32_t(std::uint8_t(b[3]));
  }
  static std::uint32_t load_u32le(Bytes b) {
    return (std::uint32_t(std::uint8_t(b[3])) << 24) | (std::uint32_t(std::uint8_t(b[2])) << 16) |
           (std::uint32_t(std::uint8_t(b[1])) << 8) | std::uint32_t(std::uint8_t(b[0]));
  }
  static std::uint64_t load_u64be(Bytes b) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | std::uint8_t(b[i]);
    return v;
  }
  static std::uint64_t load_u64le(Bytes b) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | std::uint8_t(b[i]);
    return v;
  }

 private:
  Bytes data_;
  std::size_t pos_;
};

}  // namespace kelvo
