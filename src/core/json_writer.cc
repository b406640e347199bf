#include <cmath>

#include "core/json.h"
#include "core/number_format.h"
#include "core/utf8.h"

namespace wyvo::core {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) {
      size_t len;
      const char32_t cp = utf8::Decode(text, i, len);
      if (cp == utf8::kReplacement && len == 1) {
        out += "\\ufffd";
      } else if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(text.substr(i, len));
      }
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

Result<void> AppendJsonDouble(std::string& out, double d) {
  if (std::isnan(d) || std::isinf(d)) return Fail("json: unsupported value: " + FormatShortestG(d));
  out += FormatJsonNumber(d);
  return {};
}

Result<void> AppendJson(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::kNull: out += "null"; return {};
    case Kind::kBool: out += value.GetBool() ? "true" : "false"; return {};
    case Kind::kInt: out += std::to_string(value.GetInt()); return {};
    case Kind::kUint: out += std::to_string(value.GetUint()); return {};
    case Kind::kDouble: return AppendJsonDouble(out, value.GetDouble());
    case Kind::kString: AppendJsonString(out, value.GetString()); return {};
    case Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& v : value.GetList()) {
        if (!first) out += ',';
        first = false;
        if (auto r = AppendJson(out, v); !r) return r;
      }
      out += ']';
      return {};
    }
    case Kind::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : value.GetObject()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, k);
        out += ':';
        if (auto r = AppendJson(out, v); !r) return r;
      }
      out += '}';
      return {};
    }
    case Kind::kExtension: {
      const auto& ext = value.GetExtension();
      std::string text = ext ? ext->JsonText() : "null";
      if (text.empty()) return Fail("json: unsupported type: " + std::string(ext->KindName()));
      out += text;
      return {};
    }
  }
  return {};
}

Result<std::string> ToJson(const Value& value) {
  std::string out;
  if (auto r = AppendJson(out, value); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace wyvo::core
