#include <wyvo/evaluator/value_format.h>

#include <algorithm>

#include <wyvo/core/utf8.h>
#include <wyvo/evaluator/expr/values.h>
#include <wyvo/evaluator/float_text.h>
#include <wyvo/evaluator/value_walk.h>
#include <wyvo/io/io.h>

namespace wyvo::evaluator {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";
constexpr char32_t kMaxRune = 0x10FFFF;
// Widths and precisions written in the template stop growing here.
constexpr int kMaxWidth = 1000000;

struct Flags {
  bool wid_present = false;
  bool prec_present = false;
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  // %+v and %#v: flagless forms of their own, set at the top level.
  bool plus_v = false;
  bool sharp_v = false;
  int wid = 0;
  int prec = 0;
};

bool IsPrintable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA1 || r == 0xAD) return false;
  if ((r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) || (r >= 0x205F && r <= 0x206F)) return false;
  if (r == 0x1680 || r == 0x180E || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  if ((r >= 0xD800 && r <= 0xF8FF) || r == 0xFFFE || r == 0xFFFF || r >= 0xF0000) return false;
  return r <= kMaxRune;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = core::utf8::kReplacement;
  core::utf8::Append(out, r);
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerDigits[(value >> shift) & 0xF];
}

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrintable(r)) : IsPrintable(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF) || r < 0x10000) {
    out += "\\u";
    AppendHex(out, r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF) ? 0xFFFD : r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// A double-quoted (or, for runes, single-quoted) literal with escapes.
std::string Quote(std::string_view text, char quote, bool ascii_only) {
  std::string out(1, quote);
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const char32_t r = static_cast<unsigned char>(text[i]) < 0x80 ? static_cast<char32_t>(text[i])
                                                                   : core::utf8::Decode(text, i, length);
    if (r == core::utf8::kReplacement && length == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[i]), 2);
    } else {
      AppendEscapedRune(out, r, quote, ascii_only);
    }
    i += length;
  }
  out += quote;
  return out;
}

bool CanBackquote(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const char32_t r = core::utf8::Decode(text, i, length);
      if (length == 1 || r == 0xFEFF) return false;
    } else if ((c < ' ' && c != '\t') || c == '`' || c == 0x7F) {
      return false;
    }
    i += length;
  }
  return true;
}

// Prints one format call, mirroring the printer state of the rules: flags,
// width and precision of the current directive apply to every value it
// prints, nested entries included.
class Printer final : public ValueVisitor {
 public:
  core::Result<std::string> Run(std::string_view format, std::span<const core::Value> args);
  core::Result<void> PrintArg(const core::Value& arg, char32_t verb);

  // ValueVisitor: the entries of lists and objects.
  core::Result<void> Leaf(const core::Value& value, size_t depth) override;
  core::Result<void> Open(const core::Value& container) override;
  core::Result<void> Entry(const core::Value& container, size_t index, const std::string* key) override;
  core::Result<void> Close(const core::Value& container) override;

  std::string& text() { return out_; }

 private:
  // Low-level writers.
  void WritePadding(int n);
  void Pad(std::string_view text);
  void FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits);
  void FmtFloat(double v, char32_t verb, int prec);
  void FmtS(std::string_view s);
  void FmtSx(std::string_view s, const char* digits);
  void FmtQ(std::string_view s);
  void FmtC(uint64_t c);
  void FmtQc(uint64_t c);
  void FmtUnicode(uint64_t u);
  [[nodiscard]] std::string_view Truncate(std::string_view s) const;

  // Values by kind.
  void PrintScalar(const core::Value& value, char32_t verb);
  void PrintBool(bool b, char32_t verb, const core::Value& value);
  void PrintInteger(uint64_t v, bool is_signed, char32_t verb, const core::Value& value);
  void PrintFloat(double v, char32_t verb, const core::Value& value);
  void PrintString(const std::string& s, char32_t verb, const core::Value& value);
  void PrintBytes(const std::string& bytes, char32_t verb);
  void PrintNilCollection(const expr::NilCollection& nil);
  void BadVerb(const core::Value* value, char32_t verb);
  void WriteVerbError(char32_t verb, std::string_view what);

  // Directive parsing.
  bool ArgNumber(std::string_view format, size_t& i, int& arg_num, int num_args);
  [[nodiscard]] core::Result<void> CheckSize() const;

  std::string out_;
  Flags f_;
  char32_t verb_ = 'v';
  bool good_arg_num_ = true;
  bool reordered_ = false;
};

void Printer::WritePadding(int n) {
  if (n <= 0) return;
  out_.append(static_cast<size_t>(n), f_.zero && !f_.minus ? '0' : ' ');
}

void Printer::Pad(std::string_view text) {
  if (!f_.wid_present || f_.wid == 0) {
    out_ += text;
    return;
  }
  const int width = f_.wid - static_cast<int>(core::utf8::CodePointCount(text));
  if (!f_.minus) {
    WritePadding(width);
    out_ += text;
  } else {
    out_ += text;
    WritePadding(width);
  }
}

void Printer::FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
  const bool negative = is_signed && static_cast<int64_t>(u) < 0;
  if (negative) u = 0 - u;
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    // Precision 0 and value 0 print nothing but the padding.
    if (prec == 0 && u == 0) {
      const bool old_zero = f_.zero;
      f_.zero = false;
      WritePadding(f_.wid);
      f_.zero = old_zero;
      return;
    }
  } else if (f_.zero && !f_.minus && f_.wid_present) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;  // room for the sign
  }
  std::string buf;
  do {
    buf += digits[u % static_cast<uint64_t>(base)];
    u /= static_cast<uint64_t>(base);
  } while (u != 0);
  while (static_cast<int>(buf.size()) < prec) buf += '0';
  if (f_.sharp) {
    if (base == 2) buf += "b0";
    if (base == 8 && buf.back() != '0') buf += '0';
    if (base == 16) {
      buf += digits[16];
      buf += '0';
    }
  }
  if (verb == 'O') buf += "o0";
  if (negative) {
    buf += '-';
  } else if (f_.plus) {
    buf += '+';
  } else if (f_.space) {
    buf += ' ';
  }
  std::reverse(buf.begin(), buf.end());
  // Zero padding was done as precision above (or is ignored with one).
  const bool old_zero = f_.zero;
  f_.zero = false;
  Pad(buf);
  f_.zero = old_zero;
}

void Printer::FmtFloat(double v, char32_t verb, int prec) {
  if (f_.prec_present) prec = f_.prec;
  std::string num;
  AppendFloatText(num, v, static_cast<char>(verb), prec);
  if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are not numbers to pad with zeros.
  if (num[1] == 'I' || num[1] == 'N') {
    const bool old_zero = f_.zero;
    f_.zero = false;
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num);
    f_.zero = old_zero;
    return;
  }
  // '#' keeps the decimal point and, for %g, the trailing zeros.
  if (f_.sharp && verb != 'b') {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool has_point = false;
    bool saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      const bool exponent = c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X');
      if (c == '.') {
        has_point = true;
      } else if (exponent) {
        tail = num.substr(i);
        num.resize(i);
      } else {
        // Significant digits count from the first non-zero one.
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
      }
    }
    if (!has_point) {
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
      num += '.';
    }
    while (digits-- > 0) num += '0';
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits.
    if (f_.zero && !f_.minus && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
      out_ += num[0];
      WritePadding(f_.wid - static_cast<int>(num.size()));
      out_.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  Pad(std::string_view(num).substr(1));
}

std::string_view Printer::Truncate(std::string_view s) const {
  if (!f_.prec_present) return s;
  int n = f_.prec;
  for (size_t i = 0; i < s.size();) {
    if (n-- <= 0) return s.substr(0, i);
    size_t length = 1;
    if (static_cast<unsigned char>(s[i]) >= 0x80) core::utf8::Decode(s, i, length);
    i += length;
  }
  return s;
}

void Printer::FmtS(std::string_view s) { Pad(Truncate(s)); }

void Printer::FmtSx(std::string_view s, const char* digits) {
  size_t length = s.size();
  if (f_.prec_present && static_cast<size_t>(f_.prec) < length) length = static_cast<size_t>(f_.prec);
  int width = static_cast<int>(2 * length);
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += static_cast<int>(length) - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.wid_present) WritePadding(f_.wid);
    return;
  }
  if (f_.wid_present && f_.wid > width && !f_.minus) WritePadding(f_.wid - width);
  if (f_.sharp) {
    out_ += '0';
    out_ += digits[16];
  }
  for (size_t i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      out_ += ' ';
      if (f_.sharp) {
        out_ += '0';
        out_ += digits[16];
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    out_ += digits[c >> 4];
    out_ += digits[c & 0xF];
  }
  if (f_.wid_present && f_.wid > width && f_.minus) WritePadding(f_.wid - width);
}

void Printer::FmtQ(std::string_view s) {
  s = Truncate(s);
  if (f_.sharp && CanBackquote(s)) {
    Pad("`" + std::string(s) + "`");
    return;
  }
  Pad(Quote(s, '"', f_.plus));
}

void Printer::FmtC(uint64_t c) {
  std::string buf;
  AppendRune(buf, c > kMaxRune ? core::utf8::kReplacement : static_cast<char32_t>(c));
  Pad(buf);
}

void Printer::FmtQc(uint64_t c) {
  char32_t r = static_cast<char32_t>(c);
  if (c > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = core::utf8::kReplacement;
  std::string buf(1, '\'');
  AppendEscapedRune(buf, r, '\'', f_.plus);
  buf += '\'';
  Pad(buf);
}

void Printer::FmtUnicode(uint64_t u) {
  int prec = 4;
  if (f_.prec_present && f_.prec > 4) prec = f_.prec;
  std::string hex;
  for (uint64_t v = u; v != 0; v >>= 4) hex.insert(hex.begin(), kUpperDigits[v & 0xF]);
  if (static_cast<int>(hex.size()) < prec) hex.insert(0, static_cast<size_t>(prec) - hex.size(), '0');
  std::string buf = "U+" + hex;
  if (f_.sharp && u <= kMaxRune && IsPrintable(static_cast<char32_t>(u))) {
    buf += " '";
    AppendRune(buf, static_cast<char32_t>(u));
    buf += '\'';
  }
  const bool old_zero = f_.zero;
  f_.zero = false;
  Pad(buf);
  f_.zero = old_zero;
}

void Printer::PrintBool(bool b, char32_t verb, const core::Value& value) {
  if (verb == 't' || verb == 'v') {
    Pad(b ? "true" : "false");
  } else {
    BadVerb(&value, verb);
  }
}

void Printer::PrintInteger(uint64_t v, bool is_signed, char32_t verb, const core::Value& value) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v && !is_signed) {
        const bool old_sharp = f_.sharp;
        f_.sharp = true;
        FmtInteger(v, 16, false, verb, kLowerDigits);
        f_.sharp = old_sharp;
      } else {
        FmtInteger(v, 10, is_signed, verb, kLowerDigits);
      }
      return;
    case 'd': FmtInteger(v, 10, is_signed, verb, kLowerDigits); return;
    case 'b': FmtInteger(v, 2, is_signed, verb, kLowerDigits); return;
    case 'o':
    case 'O': FmtInteger(v, 8, is_signed, verb, kLowerDigits); return;
    case 'x': FmtInteger(v, 16, is_signed, verb, kLowerDigits); return;
    case 'X': FmtInteger(v, 16, is_signed, verb, kUpperDigits); return;
    case 'c': FmtC(v); return;
    case 'q': FmtQc(v); return;
    case 'U': FmtUnicode(v); return;
    default: BadVerb(&value, verb); return;
  }
}

void Printer::PrintFloat(double v, char32_t verb, const core::Value& value) {
  switch (verb) {
    case 'v': FmtFloat(v, 'g', -1); return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X': FmtFloat(v, verb, -1); return;
    case 'f':
    case 'e':
    case 'E':
    case 'F': FmtFloat(v, verb, 6); return;
    default: BadVerb(&value, verb); return;
  }
}

void Printer::PrintString(const std::string& s, char32_t verb, const core::Value& value) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      return;
    case 's': FmtS(s); return;
    case 'x': FmtSx(s, kLowerDigits); return;
    case 'X': FmtSx(s, kUpperDigits); return;
    case 'q': FmtQ(s); return;
    default: BadVerb(&value, verb); return;
  }
}

// A byte string is text to the text verbs and a list of bytes to the others.
// Like any map or slice, whatever the verb: its brackets, unpadded.
void Printer::PrintNilCollection(const expr::NilCollection& nil) {
  if (f_.sharp_v) {
    out_ += nil.type()->name();
    out_ += "(nil)";
    return;
  }
  out_ += nil.type()->IsMap() ? "map[]" : "[]";
}

void Printer::PrintBytes(const std::string& bytes, char32_t verb) {
  switch (verb) {
    case 's': FmtS(bytes); return;
    case 'x': FmtSx(bytes, kLowerDigits); return;
    case 'X': FmtSx(bytes, kUpperDigits); return;
    case 'q': FmtQ(bytes); return;
    default: break;
  }
  const bool go_syntax = f_.sharp_v && verb == 'v';
  out_ += go_syntax ? "[]byte{" : "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out_ += go_syntax ? ", " : " ";
    const auto byte = static_cast<uint8_t>(bytes[i]);
    PrintInteger(byte, false, verb, expr::MakeByte(byte));
  }
  out_ += go_syntax ? '}' : ']';
}

void Printer::PrintScalar(const core::Value& value, char32_t verb) {
  switch (value.kind()) {
    case core::Kind::kBool: PrintBool(value.GetBool(), verb, value); return;
    case core::Kind::kInt: PrintInteger(static_cast<uint64_t>(value.GetInt()), true, verb, value); return;
    case core::Kind::kUint: PrintInteger(value.GetUint(), false, verb, value); return;
    case core::Kind::kDouble: PrintFloat(value.GetDouble(), verb, value); return;
    case core::Kind::kString: PrintString(value.GetString(), verb, value); return;
    case core::Kind::kExtension: {
      if (const auto* bytes = expr::AsBytes(value)) {
        PrintBytes(bytes->bytes(), verb);
        return;
      }
      if (const auto* nil = expr::AsNilCollection(value)) {
        PrintNilCollection(*nil);
        return;
      }
      const auto& ext = value.GetExtension();
      const std::string json = ext ? ext->JsonText() : std::string();
      if (verb == 'v' || verb == 's') {
        FmtS(!json.empty() ? json : "{" + (ext ? std::string(ext->KindName()) : std::string()) + "}");
      } else {
        BadVerb(&value, verb);
      }
      return;
    }
    default: BadVerb(nullptr, verb); return;
  }
}

void Printer::WriteVerbError(char32_t verb, std::string_view what) {
  out_ += "%!";
  AppendRune(out_, verb);
  out_ += what;
}

// "%!d(string=x)": the verb does not suit the value.
void Printer::BadVerb(const core::Value* value, char32_t verb) {
  WriteVerbError(verb, "(");
  if (value == nullptr || value->IsNull()) {
    out_ += "<nil>";
  } else {
    out_ += FormatTypeName(*value);
    out_ += '=';
    PrintScalar(*value, 'v');
  }
  out_ += ')';
}

core::Result<void> Printer::PrintArg(const core::Value& arg, char32_t verb) {
  verb_ = verb;
  if (arg.IsNull()) {
    if (verb == 'T' || verb == 'v') {
      Pad("<nil>");
    } else {
      BadVerb(nullptr, verb);
    }
    return {};
  }
  if (verb == 'T') {
    FmtS(FormatTypeName(arg));
    return {};
  }
  if (arg.IsList() || arg.IsObject()) return WalkValue(arg, *this, MemberOrder::kSortedByKey);
  PrintScalar(arg, verb);
  return {};
}

core::Result<void> Printer::Leaf(const core::Value& value, size_t depth) {
  if (value.IsNull() && depth > 0) {
    out_ += f_.sharp_v ? "interface {}(nil)" : "<nil>";
  } else {
    PrintScalar(value, verb_);
  }
  return CheckSize();
}

core::Result<void> Printer::Open(const core::Value& container) {
  if (f_.sharp_v) {
    out_ += FormatTypeName(container);
    out_ += '{';
  } else {
    out_ += container.IsList() ? "[" : "map[";
  }
  return {};
}

core::Result<void> Printer::Entry(const core::Value&, size_t index, const std::string* key) {
  if (index > 0) out_ += f_.sharp_v ? ", " : " ";
  if (key != nullptr) {
    PrintString(*key, verb_, core::Value(*key));
    out_ += ':';
  }
  return CheckSize();
}

core::Result<void> Printer::Close(const core::Value&) {
  out_ += f_.sharp_v ? '}' : ']';
  return {};
}

core::Result<void> Printer::CheckSize() const {
  if (out_.size() > kMaxFormattedSize) {
    return core::Fail("result longer than " + std::to_string(kMaxFormattedSize) + " bytes");
  }
  return {};
}

// A decimal number of the template at i, if any; stops growing past
// kMaxWidth.
bool ParseNumber(std::string_view s, size_t& i, size_t end, int& num) {
  num = 0;
  bool found = false;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (num > kMaxWidth) {
      i = end;
      num = 0;
      return false;
    }
    num = num * 10 + (s[i] - '0');
    found = true;
  }
  return found;
}

// An explicit argument index "[n]" at i.
bool Printer::ArgNumber(std::string_view format, size_t& i, int& arg_num, int num_args) {
  if (i >= format.size() || format[i] != '[') return false;
  reordered_ = true;
  for (size_t j = i + 1; j < format.size(); ++j) {
    if (format[j] != ']') continue;
    size_t k = i + 1;
    int index = 0;
    const bool ok = ParseNumber(format, k, j, index) && k == j;
    i = j + 1;
    if (ok && index - 1 >= 0 && index - 1 < num_args) {
      arg_num = index - 1;
      return true;
    }
    good_arg_num_ = false;
    return ok;
  }
  ++i;
  good_arg_num_ = false;
  return false;
}

// An integer argument for "*": its value, or nothing.
bool IntFromArg(std::span<const core::Value> args, int& arg_num, int& num) {
  if (arg_num >= static_cast<int>(args.size())) return false;
  const core::Value& arg = args[static_cast<size_t>(arg_num++)];
  num = 0;
  if (arg.IsInt() && arg.GetInt() >= -kMaxWidth && arg.GetInt() <= kMaxWidth) {
    num = static_cast<int>(arg.GetInt());
    return true;
  }
  if (arg.IsUint() && arg.GetUint() <= static_cast<uint64_t>(kMaxWidth)) {
    num = static_cast<int>(arg.GetUint());
    return true;
  }
  return false;
}

core::Result<std::string> Printer::Run(std::string_view format, std::span<const core::Value> args) {
  const int num_args = static_cast<int>(args.size());
  const size_t end = format.size();
  int arg_num = 0;
  bool after_index = false;
  for (size_t i = 0; i < end;) {
    good_arg_num_ = true;
    const size_t last = i;
    while (i < end && format[i] != '%') ++i;
    out_.append(format.substr(last, i - last));
    if (i >= end) break;
    ++i;  // the '%'
    f_ = Flags{};
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        f_.zero = !f_.minus;
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        break;
      }
    }
    after_index = ArgNumber(format, i, arg_num, num_args);
    if (i < end && format[i] == '*') {
      ++i;
      f_.wid_present = IntFromArg(args, arg_num, f_.wid);
      if (!f_.wid_present) out_ += "%!(BADWIDTH)";
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      after_index = false;
    } else {
      f_.wid_present = ParseNumber(format, i, end, f_.wid);
      if (after_index && f_.wid_present) good_arg_num_ = false;
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num_ = false;
      after_index = ArgNumber(format, i, arg_num, num_args);
      if (i < end && format[i] == '*') {
        ++i;
        f_.prec_present = IntFromArg(args, arg_num, f_.prec);
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.prec_present = false;
        }
        if (!f_.prec_present) out_ += "%!(BADPREC)";
        after_index = false;
      } else {
        f_.prec_present = ParseNumber(format, i, end, f_.prec);
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }
    if (!after_index) after_index = ArgNumber(format, i, arg_num, num_args);
    if (i >= end) {
      out_ += "%!(NOVERB)";
      break;
    }
    size_t size = 1;
    char32_t verb = static_cast<unsigned char>(format[i]);
    if (verb >= 0x80) verb = core::utf8::Decode(format, i, size);
    i += size;
    if (verb == '%') {
      out_ += '%';  // takes no argument, ignores width and precision
    } else if (!good_arg_num_) {
      WriteVerbError(verb, "(BADINDEX)");
    } else if (arg_num >= num_args) {
      WriteVerbError(verb, "(MISSING)");
    } else {
      if (verb == 'v') {
        f_.sharp_v = f_.sharp;
        f_.sharp = false;
        f_.plus_v = f_.plus;
        f_.plus = false;
      }
      if (auto r = PrintArg(args[static_cast<size_t>(arg_num++)], verb); !r) return std::unexpected(r.error());
    }
    if (auto r = CheckSize(); !r) return std::unexpected(r.error());
  }
  if (!reordered_ && arg_num < num_args) {
    f_ = Flags{};
    out_ += "%!(EXTRA ";
    for (int k = arg_num; k < num_args; ++k) {
      const core::Value& arg = args[static_cast<size_t>(k)];
      if (k > arg_num) out_ += ", ";
      if (arg.IsNull()) {
        out_ += "<nil>";
        continue;
      }
      out_ += FormatTypeName(arg);
      out_ += '=';
      if (auto r = PrintArg(arg, 'v'); !r) return std::unexpected(r.error());
    }
    out_ += ')';
  }
  if (auto r = CheckSize(); !r) return std::unexpected(r.error());
  return std::move(out_);
}

}  // namespace

core::Result<std::string> FormatValues(std::string_view format, std::span<const core::Value> args) {
  return Printer().Run(format, args);
}

core::Result<std::string> DefaultText(const core::Value& value) {
  Printer printer;
  if (auto r = printer.PrintArg(value, 'v'); !r) return std::unexpected(r.error());
  return std::move(printer.text());
}

std::string FormatTypeName(const core::Value& value) {
  if (value.IsNull()) return "<nil>";
  return io::AsIO(value) ? io::GetType(value) : expr::GoTypeName(value);
}

}  // namespace wyvo::evaluator
