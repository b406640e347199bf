#include "core/yaml_emit_style.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace wyvo::core {

namespace {

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

char Lower(char c) { return static_cast<char>(c | 0x20); }

// Texts that resolve through the reader's table of words.
bool IsResolvedWord(std::string_view s) {
  static constexpr std::string_view kWords[][12] = {
      {},
      {"y", "Y", "n", "N", "~"},
      {"on", "On", "ON", "no", "No", "NO"},
      {"yes", "Yes", "YES", "off", "Off", "OFF"},
      {"true", "True", "TRUE", "null", "Null", "NULL", ".nan", ".NaN", ".NAN", ".inf", ".Inf", ".INF"},
      {"false", "False", "FALSE", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF"},
  };
  if (s.empty() || s.size() >= std::size(kWords)) return false;
  for (std::string_view word : kWords[s.size()]) {
    if (word == s) return true;
  }
  return false;
}

// ---- Integers ----------------------------------------------------------

// Whether the unsigned digits `d` (after any base prefix) fit 64 bits below
// or at `limit` in `base`.
bool DigitsFit(std::string_view d, unsigned base, uint64_t limit) {
  uint64_t value = 0;
  for (char c : d) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      digit = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return false;
    }
    if (digit >= base) return false;
    if (value > (limit - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

// An integer as a base-0 integer parser reads it: optional sign, then "0b",
// "0o", "0x" (any case) or a leading "0" for octal, else decimal; signed
// texts within int64, unsigned ones within uint64.
bool IsInteger(std::string_view s) {
  bool negative = false;
  bool sign = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    sign = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  unsigned base = 10;
  if (s[0] == '0') {
    const char p = s.size() >= 3 ? Lower(s[1]) : '\0';
    if (p == 'b' || p == 'o' || p == 'x') {
      base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const uint64_t limit = !sign      ? std::numeric_limits<uint64_t>::max()
                         : negative ? uint64_t{1} << 63
                                    : (uint64_t{1} << 63) - 1;
  return DigitsFit(s, base, limit);
}

// ---- Floats ------------------------------------------------------------

// Whether a syntactically valid decimal float text (no underscores) is too
// large for a double. Values too small round to zero, which is no error.
bool FloatOverflows(std::string_view s) {
  double d;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way: decide by the decimal exponent of the first
  // significant digit.
  int64_t point = -1;
  int64_t first_digit = -1;
  int64_t position = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      point = position;
    } else if (s[i] >= '1' && s[i] <= '9' && first_digit < 0) {
      first_digit = position++;
    } else if (s[i] >= '0' && s[i] <= '9') {
      ++position;
    }
  }
  if (first_digit < 0) return false;
  if (point < 0) point = position;
  int64_t exponent = 0;
  if (i < s.size()) {
    const std::string_view e = s.substr(i + 1);
    const bool neg = !e.empty() && e[0] == '-';
    for (char c : e) {
      if (c >= '0' && c <= '9' && exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (neg) exponent = -exponent;
  }
  return point - first_digit + exponent > 0;
}

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool MatchesFloatPattern(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!IsDigitAt(s, i)) return false;
    while (IsDigitAt(s, i)) ++i;
  } else {
    if (!IsDigitAt(s, i)) return false;
    while (IsDigitAt(s, i)) ++i;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (IsDigitAt(s, i)) ++i;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!IsDigitAt(s, i)) return false;
    while (IsDigitAt(s, i)) ++i;
  }
  return i == s.size();
}

// Underscores may stand only between digits.
bool UnderscoresBetweenDigits(std::string_view s) {
  char saw = '^';
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// A text beginning with '.' read by a general float parser: digits with at
// most one point, underscores between digits, an optional exponent.
bool IsPointFloat(std::string_view s) {
  size_t i = 0;
  bool point = false;
  bool digits = false;
  bool underscores = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && Lower(s[i]) == 'e') {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!IsDigitAt(s, i)) return false;
    for (; i < s.size() && (IsDigitAt(s, i) || s[i] == '_'); ++i) underscores |= s[i] == '_';
  }
  if (i != s.size()) return false;
  if (!underscores) return !FloatOverflows(s);
  if (!UnderscoresBetweenDigits(s)) return false;
  std::string plain(s);
  std::erase(plain, '_');
  return !FloatOverflows(plain);
}

// ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
bool IsBase60Float(std::string_view s) {
  if (s.find(':') == std::string_view::npos) return false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (!IsDigitAt(s, i)) return false;
  while (IsDigitAt(s, i) || (i < s.size() && s[i] == '_')) ++i;
  bool group = false;
  while (i < s.size() && s[i] == ':') {
    ++i;
    if (!IsDigitAt(s, i)) return false;
    i += s[i] <= '5' && IsDigitAt(s, i + 1) ? 2 : 1;
    group = true;
  }
  if (!group) return false;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size(); ++i) {
      if (!IsDigitAt(s, i) && s[i] != '_') return false;
    }
  }
  return i == s.size();
}

// ---- Timestamps --------------------------------------------------------

// One or two digits, as the date layout's numeric fields take them.
bool ReadNumber(std::string_view s, size_t& i, int& value) {
  if (!IsDigitAt(s, i)) return false;
  value = s[i++] - '0';
  if (IsDigitAt(s, i)) value = value * 10 + (s[i++] - '0');
  return true;
}

bool Expect(std::string_view s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

int DaysInMonth(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "+hh:mm" or "-hh:mm" after a time, or "Z".
bool ReadZone(std::string_view s, size_t& i) {
  if (i < s.size() && s[i] == 'Z') {
    ++i;
    return true;
  }
  if (s.size() - i < 6 || s[i + 3] != ':' || (s[i] != '+' && s[i] != '-')) return false;
  for (size_t k : {1, 2, 4, 5}) {
    if (!IsDigitAt(s, i + k)) return false;
  }
  const int hours = (s[i + 1] - '0') * 10 + (s[i + 2] - '0');
  const int minutes = (s[i + 4] - '0') * 10 + (s[i + 5] - '0');
  i += 6;
  return hours <= 24 && minutes <= 60;
}

// "hh:mm:ss" with an optional fraction, after the date.
bool ReadTime(std::string_view s, size_t& i) {
  int hour, minute, second;
  if (!ReadNumber(s, i, hour) || hour > 23 || !Expect(s, i, ':')) return false;
  if (!ReadNumber(s, i, minute) || minute > 59 || !Expect(s, i, ':')) return false;
  if (!ReadNumber(s, i, second) || second > 59) return false;
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && IsDigitAt(s, i + 1)) {
    for (++i; IsDigitAt(s, i);) ++i;
  }
  return true;
}

// The timestamp forms a YAML 1.1 reader accepts: "2006-1-2",
// "2006-1-2T15:4:5.999999999Z07:00" (also with "t"), and
// "2006-1-2 15:4:5.999999999"; one-digit month, day and time fields allowed.
bool IsTimestamp(std::string_view s) {
  size_t i = 0;
  while (IsDigitAt(s, i)) ++i;
  if (i != 4 || !Expect(s, i, '-')) return false;
  const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  int month, day;
  if (!ReadNumber(s, i, month) || month < 1 || month > 12 || !Expect(s, i, '-')) return false;
  if (!ReadNumber(s, i, day)) return false;
  if (i < s.size()) {
    const char separator = s[i++];
    if (separator == ' ') {
      while (i < s.size() && s[i] == ' ') ++i;
      if (!ReadTime(s, i)) return false;
    } else if (separator == 'T' || separator == 't') {
      if (!ReadTime(s, i) || !ReadZone(s, i)) return false;
    } else {
      return false;
    }
  }
  return i == s.size() && day >= 1 && day <= DaysInMonth(month, year);
}

// Numbers and timestamps: texts beginning with a digit or a sign.
bool IsNumberOrTimestamp(std::string_view s) {
  if (IsDigitAt(s, 0) && IsTimestamp(s)) return true;
  std::string_view plain = s;
  std::string without_underscores;
  if (s.find('_') != std::string_view::npos) {
    without_underscores.assign(s);
    std::erase(without_underscores, '_');
    plain = without_underscores;
  }
  if (IsInteger(plain)) return true;
  return MatchesFloatPattern(plain) && !FloatOverflows(plain);
}

}  // namespace

bool PlainTextReadsAsOtherValue(std::string_view text) {
  if (text.empty()) return true;
  const char c = text[0];
  switch (c) {
    case 'y': case 'Y': case 'n': case 'N': case 't': case 'T':
    case 'f': case 'F': case 'o': case 'O': case '~':
      return IsResolvedWord(text);
    case '.':
      return IsResolvedWord(text) || IsPointFloat(text);
    case '+': case '-':
      return IsResolvedWord(text) || IsNumberOrTimestamp(text) || IsBase60Float(text);
    default:
      if (c >= '0' && c <= '9') return IsNumberOrTimestamp(text) || IsBase60Float(text);
      return false;
  }
}

}  // namespace wyvo::core
