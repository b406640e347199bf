#include "core/yaml_key_order.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string>

#include "core/utf8.h"

namespace wyvo::core {

namespace {

bool IsLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_isalpha(static_cast<UChar32>(c));
}

bool IsDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_isdigit(static_cast<UChar32>(c));
}

// The value a digit adds to a run: its distance from '0', also for digits
// of other scripts, and runs accumulate with 64-bit wrap-around. This keeps
// the order of keys with such digits the same as in documents written
// before (the order is part of the output form).
uint64_t DigitOffset(char32_t c) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c) - '0'));
}

// Reads the run of digits of `s` starting at `i` on top of `value`; returns
// the run's end.
template <typename C>
size_t ReadDigitRun(std::span<const C> s, size_t i, uint64_t& value) {
  for (; i < s.size() && IsDigit(s[i]); ++i) value = value * 10 + DigitOffset(s[i]);
  return i;
}

// Whether the digits just before position `i` of `s` hold one that is not
// '0'. Such a run means a differing '0' is not a leading zero.
template <typename C>
bool DigitsBeforeHaveNonZero(std::span<const C> s, size_t i) {
  for (size_t j = i; j-- > 0 && IsDigit(s[j]);) {
    if (static_cast<int32_t>(s[j]) - '0' > 0) return true;
  }
  return false;
}

template <typename C>
bool LessCodePoints(std::span<const C> a, std::span<const C> b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char32_t ca = a[i];
    const char32_t cb = b[i];
    if (ca == cb) continue;
    const bool a_letter = IsLetter(ca);
    const bool b_letter = IsLetter(cb);
    if (a_letter && b_letter) return ca < cb;
    if (a_letter || b_letter) return b_letter;
    uint64_t an = 0;
    uint64_t bn = 0;
    if ((ca == '0' || cb == '0') && DigitsBeforeHaveNonZero(a, i)) an = bn = 1;
    const size_t a_end = ReadDigitRun(a, i, an);
    const size_t b_end = ReadDigitRun(b, i, bn);
    if (an != bn) return static_cast<int64_t>(an) < static_cast<int64_t>(bn);
    if (a_end != b_end) return a_end < b_end;
    return ca < cb;
  }
  return a.size() < b.size();
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0, len = 0; i < s.size(); i += len) out.push_back(utf8::Decode(s, i, len));
  return out;
}

constexpr size_t kInsertionRun = 16;

template <typename Less>
void InsertionSort(uint32_t* first, uint32_t* last, Less less) {
  for (uint32_t* i = first + 1; i < last; ++i) {
    const uint32_t item = *i;
    uint32_t* j = i;
    for (; j > first && less(item, *(j - 1)); --j) *j = *(j - 1);
    *j = item;
  }
}

// Merges the sorted runs [from, mid) and [mid, end) of `in` into `out`; ties
// take the left run first.
template <typename Less>
void Merge(const uint32_t* in, uint32_t* out, size_t from, size_t mid, size_t end, Less less) {
  size_t l = from;
  size_t r = mid;
  size_t k = from;
  while (l < mid && r < end) out[k++] = less(in[r], in[l]) ? in[r++] : in[l++];
  while (l < mid) out[k++] = in[l++];
  while (r < end) out[k++] = in[r++];
}

bool Less(std::string_view a, bool a_ascii, std::string_view b, bool b_ascii) {
  if (a_ascii && b_ascii) {
    using Bytes = std::span<const unsigned char>;
    return LessCodePoints(Bytes(reinterpret_cast<const unsigned char*>(a.data()), a.size()),
                          Bytes(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
  }
  const std::u32string ac = CodePoints(a);
  const std::u32string bc = CodePoints(b);
  return LessCodePoints(std::span<const char32_t>(ac), std::span<const char32_t>(bc));
}

}  // namespace

bool NaturalKeyLess(std::string_view a, std::string_view b) { return Less(a, IsAscii(a), b, IsAscii(b)); }

void KeySorter::Sort(std::span<const std::string_view> keys, std::vector<uint32_t>& order) {
  const size_t n = keys.size();
  order.resize(n);
  ascii_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    order[i] = static_cast<uint32_t>(i);
    ascii_[i] = IsAscii(keys[i]);
  }
  auto less = [&keys, this](uint32_t x, uint32_t y) { return Less(keys[x], ascii_[x] != 0, keys[y], ascii_[y] != 0); };
  for (size_t from = 0; from < n; from += kInsertionRun) {
    InsertionSort(order.data() + from, order.data() + std::min(n, from + kInsertionRun), less);
  }
  if (n <= kInsertionRun) return;
  scratch_.resize(n);
  uint32_t* in = order.data();
  uint32_t* out = scratch_.data();
  for (size_t width = kInsertionRun; width < n; width *= 2) {
    for (size_t from = 0; from < n; from += 2 * width) {
      const size_t mid = std::min(n, from + width);
      Merge(in, out, from, mid, std::min(n, from + 2 * width), less);
    }
    std::swap(in, out);
  }
  if (in != order.data()) std::copy(in, in + n, order.data());
}

}  // namespace wyvo::core
