// CountedText: the text field every catch record is made of.
//
// A field of capacity N occupies N + 1 bytes on disk: a length byte L
// followed by N character bytes in the DOS code page. Only the first L
// characters mean anything. A decoded length byte is kept as found, even
// when it exceeds N; every reader takes at most N characters, and the next
// assignment truncates it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

template <std::size_t N>
struct CountedText {
  static constexpr std::size_t capacity = N;
  std::uint8_t length = 0;
  std::array<std::uint8_t, N> chars{};

  // The characters that count: min(length, N) of them.
  std::size_t size() const { return std::min<std::size_t>(length, N); }
  std::string text() const {
    return std::string(reinterpret_cast<const char*>(chars.data()), size());
  }
};

// A field of any capacity seen through its bytes, so layout tables can
// treat fields of different capacities alike.
struct TextSlot {
  std::uint8_t* length;
  std::uint8_t* chars;
  std::size_t capacity;
};

template <std::size_t N>
TextSlot slotOf(CountedText<N>& t) {
  return {&t.length, t.chars.data(), N};
}

// The same, read-only: the length byte as found and the characters.
struct TextView {
  std::uint8_t length;
  const std::uint8_t* chars;
  std::size_t capacity;

  // The characters that count: min(length, capacity) of them.
  std::size_t size() const { return std::min<std::size_t>(length, capacity); }
  std::string_view text() const { return {reinterpret_cast<const char*>(chars), size()}; }
};

template <std::size_t N>
TextView viewOf(const CountedText<N>& t) {
  return {t.length, t.chars.data(), N};
}

// dst := src through the slot and view of two fields of any capacities:
// min(src length, src capacity, dst capacity) characters.
inline void assign(TextSlot dst, TextView src) {
  std::size_t n = std::min(src.size(), dst.capacity);
  std::copy_n(src.chars, n, dst.chars);
  *dst.length = static_cast<std::uint8_t>(n);
}

// dst := text, cut to dst's capacity.
template <std::size_t N>
void assign(CountedText<N>& dst, std::string_view text) {
  std::size_t n = std::min(text.size(), N);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, dst.chars.begin());
  dst.length = static_cast<std::uint8_t>(n);
}

// dst := src: copies min(src length, dst capacity) characters. A source
// length byte above its own capacity reads on into its own slot only.
template <std::size_t N, std::size_t M>
void assign(CountedText<N>& dst, const CountedText<M>& src) {
  std::size_t n = std::min<std::size_t>(src.length, N);
  n = std::min(n, M);
  std::copy_n(src.chars.begin(), n, dst.chars.begin());
  dst.length = static_cast<std::uint8_t>(n);
}

// Equal when the lengths are equal and the characters up to the length are;
// capacity and the bytes beyond the length play no part.
template <std::size_t N, std::size_t M>
bool operator==(const CountedText<N>& a, const CountedText<M>& b) {
  return a.length == b.length && a.text() == b.text();
}

template <std::size_t N>
bool operator==(const CountedText<N>& a, std::string_view b) {
  return a.length == b.size() && a.text() == b;
}

}  // namespace qf
