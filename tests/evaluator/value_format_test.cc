#include <wyvo/evaluator/value_format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "value_helpers.h"

namespace wyvo::evaluator {
namespace {

using core::Value;
using testing::L;
using testing::O;

struct FormatCase {
  std::string format;
  std::vector<Value> args;
  std::string want;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, MatchesTheReferenceOutput) {
  const FormatCase& c = GetParam();
  auto text = FormatValues(c.format, c.args);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, c.want);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Expected texts are those of the reference printf implementation whose
// rules the template language follows.
INSTANTIATE_TEST_SUITE_P(DefaultForms, FormatTest, ::testing::Values(
    FormatCase{"%v", {Value(12345)}, "12345"},
    FormatCase{"%v", {Value(-7)}, "-7"},
    FormatCase{"%v", {Value(1000000.0)}, "1e+06"},
    FormatCase{"%v", {Value(123456.0)}, "123456"},
    FormatCase{"%v", {Value(1234567.0)}, "1.234567e+06"},
    FormatCase{"%v", {Value(0.0001)}, "0.0001"},
    FormatCase{"%v", {Value(0.00001)}, "1e-05"},
    FormatCase{"%v", {Value(1.2345678)}, "1.2345678"},
    FormatCase{"%v", {Value(0.1)}, "0.1"},
    FormatCase{"%v", {Value(1.0)}, "1"},
    FormatCase{"%v", {Value(-0.0)}, "-0"},
    FormatCase{"%v", {Value(1e21)}, "1e+21"},
    FormatCase{"%v", {Value(kNaN)}, "NaN"},
    FormatCase{"%v", {Value(-kInf)}, "-Inf"},
    FormatCase{"%v", {Value(true)}, "true"},
    FormatCase{"%v", {Value("hello")}, "hello"},
    FormatCase{"%v", {Value()}, "<nil>"},
    FormatCase{"%10v", {Value()}, "     <nil>"},
    FormatCase{"%-10v", {Value()}, "<nil>     "},
    FormatCase{"%v", {L({Value(1), Value("hello"), Value(2.5), Value()})}, "[1 hello 2.5 <nil>]"},
    FormatCase{"%v", {O({{"b", Value(2)}, {"a", L({Value(1.0), Value("x")})}, {"c", O({{"z", Value()}, {"y", Value(false)}})}})},
               "map[a:[1 x] b:2 c:map[y:false z:<nil>]]"},
    FormatCase{"%v", {L({})}, "[]"},
    FormatCase{"%v", {O({})}, "map[]"},
    FormatCase{"%#v", {L({Value(1), Value("hello"), Value(2.5), Value()})},
               "[]interface {}{1, \"hello\", 2.5, interface {}(nil)}"},
    FormatCase{"%#v", {O({{"a", Value(1)}})}, "map[string]interface {}{\"a\":1}"},
    FormatCase{"%#v", {Value("foo")}, "\"foo\""},
    FormatCase{"%#v", {Value(1.0)}, "1"},
    FormatCase{"%#v", {Value(1000000.0)}, "1e+06"},
    FormatCase{"%#v", {Value()}, "<nil>"},
    FormatCase{"%#v", {Value::Unsigned(18446744073709551615ull)}, "0xffffffffffffffff"},
    FormatCase{"%+v", {L({Value(1), Value(11)})}, "[1 11]"},
    FormatCase{"%6v", {L({Value(1), Value(11), Value(111)})}, "[     1     11    111]"},
    FormatCase{"%06v", {L({Value(1), Value(11), Value(111)})}, "[000001 000011 000111]"},
    FormatCase{"%-6v", {L({Value(1), Value(11), Value(111)})}, "[1      11     111   ]"},
    FormatCase{"% v", {L({Value(1), Value(11), Value(111)})}, "[ 1  11  111]"}));

INSTANTIATE_TEST_SUITE_P(Integers, FormatTest, ::testing::Values(
    FormatCase{"%d", {Value(12345)}, "12345"},
    FormatCase{"%d", {Value(std::numeric_limits<int64_t>::min())}, "-9223372036854775808"},
    FormatCase{"%d", {Value::Unsigned(18446744073709551615ull)}, "18446744073709551615"},
    FormatCase{"%.d", {Value(0)}, ""},
    FormatCase{"%6.0d", {Value(0)}, "      "},
    FormatCase{"%06.0d", {Value(0)}, "      "},
    FormatCase{"% d", {Value(12345)}, " 12345"},
    FormatCase{"%+d", {Value(-12345)}, "-12345"},
    FormatCase{"%b", {Value(-6)}, "-110"},
    FormatCase{"%#b", {Value(7)}, "0b111"},
    FormatCase{"%o", {Value(668)}, "1234"},
    FormatCase{"%#o", {Value(-668)}, "-01234"},
    FormatCase{"%O", {Value(668)}, "0o1234"},
    FormatCase{"%#X", {Value(0)}, "0X0"},
    FormatCase{"%x", {Value(0x12abcdef)}, "12abcdef"},
    FormatCase{"%X", {Value(0x12abcdef)}, "12ABCDEF"},
    FormatCase{"%.20b", {Value(7)}, "00000000000000000111"},
    FormatCase{"%10d", {Value(-12345)}, "    -12345"},
    FormatCase{"%+10d", {Value(12345)}, "    +12345"},
    FormatCase{"%010d", {Value(-12345)}, "-000012345"},
    FormatCase{"%20.8d", {Value(-1234)}, "           -00001234"},
    FormatCase{"%020.8d", {Value(1234)}, "            00001234"},
    FormatCase{"%-20.8d", {Value(-1234)}, "-00001234           "},
    FormatCase{"%-#20.8x", {Value(0x1234abc)}, "0x01234abc          "},
    FormatCase{"%-#20.8o", {Value(668)}, "00001234            "},
    FormatCase{"%c", {Value(0x672c)}, "本"},
    FormatCase{"%3c", {Value(0x2318)}, "  ⌘"},
    FormatCase{"%c", {Value(-1)}, "\xef\xbf\xbd"},
    FormatCase{"%q", {Value(0)}, "'\\x00'"},
    FormatCase{"%q", {Value('\'')}, "'\\''"},
    FormatCase{"%+q", {Value(0xff)}, "'\\u00ff'"},
    FormatCase{"%q", {Value(0x263a)}, "'☺'"},
    FormatCase{"%q", {Value(0xDC80)}, "'\xef\xbf\xbd'"},
    FormatCase{"%q", {Value(0xa0)}, "'\\u00a0'"},
    FormatCase{"%+10q", {Value(0x2318)}, "  '\\u2318'"},
    FormatCase{"%U", {Value(0)}, "U+0000"},
    FormatCase{"%U", {Value(-1)}, "U+FFFFFFFFFFFFFFFF"},
    FormatCase{"%#U", {Value(0x263a)}, "U+263A '☺'"},
    FormatCase{"%#14.6U", {Value(0x2318)}, "  U+002318 '⌘'"},
    FormatCase{"%#x", {L({Value(1), Value(2), Value(15)})}, "[0x1 0x2 0xf]"},
    FormatCase{"%d", {L({Value(1), Value(2), Value(15)})}, "[1 2 15]"}));

INSTANTIATE_TEST_SUITE_P(Floats, FormatTest, ::testing::Values(
    FormatCase{"%+.3e", {Value(0.0)}, "+0.000e+00"},
    FormatCase{"%+.3x", {Value(1.0)}, "+0x1.000p+00"},
    FormatCase{"%+.3f", {Value(-1.0)}, "-1.000"},
    FormatCase{"%+07.2f", {Value(-1.0)}, "-001.00"},
    FormatCase{"%-07.2f", {Value(1.0)}, "1.00   "},
    FormatCase{"%+-07.2f", {Value(1.0)}, "+1.00  "},
    FormatCase{"% .3E", {Value(-1.0)}, "-1.000E+00"},
    FormatCase{"% .3X", {Value(-1.0)}, "-0X1.000P+00"},
    FormatCase{"%+.3g", {Value(1.0)}, "+1"},
    FormatCase{"% .3g", {Value(1.0)}, " 1"},
    FormatCase{"%#g", {Value(1e-323)}, "1.00000e-323"},
    FormatCase{"%#g", {Value(123456.0)}, "123456."},
    FormatCase{"%#g", {Value(1234567.0)}, "1.234567e+06"},
    FormatCase{"%#g", {Value(1230000.0)}, "1.23000e+06"},
    FormatCase{"%#.0f", {Value(1.0)}, "1."},
    FormatCase{"%#.0e", {Value(1.0)}, "1.e+00"},
    FormatCase{"%#.0x", {Value(123.0)}, "0x1.p+07"},
    FormatCase{"%#.0g", {Value(1100000.0)}, "1.e+06"},
    FormatCase{"%#.4g", {Value(0.012)}, "0.01200"},
    FormatCase{"%#.4g", {Value(0.0)}, "0.000"},
    FormatCase{"%#.4g", {Value(123000.0)}, "1.230e+05"},
    FormatCase{"%#.4x", {Value(123.0)}, "0x1.ec00p+06"},
    FormatCase{"%#9.4g", {Value(1.0)}, "    1.000"},
    FormatCase{"%f", {Value(kInf)}, "+Inf"},
    FormatCase{"% f", {Value(kNaN)}, " NaN"},
    FormatCase{"% 20F", {Value(kInf)}, "                 Inf"},
    FormatCase{"% +20E", {Value(kNaN)}, "                +NaN"},
    FormatCase{"%+020e", {Value(kInf)}, "                +Inf"},
    FormatCase{"%-020E", {Value(kNaN)}, "NaN                 "},
    FormatCase{"%e", {Value(1234.5678e3)}, "1.234568e+06"},
    FormatCase{"%f", {Value(1234.5678e-8)}, "0.000012"},
    FormatCase{"%f", {Value(-1e-9)}, "-0.000000"},
    FormatCase{"%g", {Value(1234.5678e3)}, "1.2345678e+06"},
    FormatCase{"%g", {Value(-1e-9)}, "-1e-09"},
    FormatCase{"%G", {Value(-1e-9)}, "-1E-09"},
    FormatCase{"%20.6e", {Value(1.2345e-3)}, "        1.234500e-03"},
    FormatCase{"%20f", {Value(12345678901.23456789)}, "  12345678901.234568"},
    FormatCase{"%20.8f", {Value(1.23456789e-3)}, "          0.00123457"},
    FormatCase{"%g", {Value(1.23456789e20)}, "1.23456789e+20"},
    FormatCase{"%.3g", {Value(1234.5678)}, "1.23e+03"},
    FormatCase{"%.2f", {Value(2.675)}, "2.67"},
    FormatCase{"% 07.2f", {Value(1.0)}, " 001.00"},
    FormatCase{"%-05.1f", {Value(1.0)}, "1.0  "}));

INSTANTIATE_TEST_SUITE_P(Strings, FormatTest, ::testing::Values(
    FormatCase{"%s", {Value("abc")}, "abc"},
    FormatCase{"%x", {Value("\xff\xf0\x0f\xff")}, "fff00fff"},
    FormatCase{"%# X", {Value("xyz")}, "0X78 0X79 0X7A"},
    FormatCase{"%#x", {Value("")}, ""},
    FormatCase{"% 02x", {Value("")}, "00"},
    FormatCase{"%# 010x", {Value("\xab\xcd")}, "00xab 0xcd"},
    FormatCase{"%# -010X", {Value("\xab\xcd")}, "0XAB 0XCD "},
    FormatCase{"%q", {Value("\a\b\f\n\r\t\v\"\\")}, "\"\\a\\b\\f\\n\\r\\t\\v\\\"\\\\\""},
    FormatCase{"%#q", {Value("abc")}, "`abc`"},
    FormatCase{"%#q", {Value("`")}, "\"`\""},
    FormatCase{"%+q", {Value("日本語")}, "\"\\u65e5\\u672c\\u8a9e\""},
    FormatCase{"%q", {Value("abc\xff" "def")}, "\"abc\\xffdef\""},
    FormatCase{"%q", {Value("\U0010ffff")}, "\"\\U0010ffff\""},
    FormatCase{"%010q", {Value("⌘")}, "0000000\"⌘\""},
    FormatCase{"%-010q", {Value("⌘")}, "\"⌘\"       "},
    FormatCase{"%#-8q", {Value("\t")}, "`\t`     "},
    FormatCase{"%2s", {Value("\u263a")}, " ☺"},
    FormatCase{"%05s", {Value("abc")}, "00abc"},
    FormatCase{"%0-5s", {Value("abc")}, "abc  "},
    FormatCase{"%.5s", {Value("日本語日本語")}, "日本語日本"},
    FormatCase{"%.0s", {Value("日本語日本語")}, ""},
    FormatCase{"%10.1q", {Value("日本語日本語")}, "       \"日\""},
    FormatCase{"%.1x", {Value("日本語")}, "e6"},
    FormatCase{"%q", {L({Value("a"), Value("b")})}, "[\"a\" \"b\"]"},
    FormatCase{"%T", {Value("a")}, "string"},
    FormatCase{"%T", {Value(1.5)}, "float64"},
    FormatCase{"%T", {L({})}, "[]interface {}"},
    FormatCase{"%10T", {Value()}, "     <nil>"}));

INSTANTIATE_TEST_SUITE_P(Mismatches, FormatTest, ::testing::Values(
    FormatCase{"", {Value()}, "%!(EXTRA <nil>)"},
    FormatCase{"", {Value(2)}, "%!(EXTRA int=2)"},
    FormatCase{"no args", {Value("hello")}, "no args%!(EXTRA string=hello)"},
    FormatCase{"%d", {Value(1), Value("a"), Value(1.5)}, "1%!(EXTRA string=a, float64=1.5)"},
    FormatCase{"%s %", {Value("hello")}, "hello %!(NOVERB)"},
    FormatCase{"%s %.2", {Value("hello")}, "hello %!(NOVERB)"},
    FormatCase{"%017091901790959340919092959340919017929593813360", {Value(0)}, "%!(NOVERB)%!(EXTRA int=0)"},
    FormatCase{"%010.2", {Value("12345")}, "%!(NOVERB)%!(EXTRA string=12345)"},
    FormatCase{"%v %v", {Value(1)}, "1 %!v(MISSING)"},
    FormatCase{"%d", {}, "%!d(MISSING)"},
    FormatCase{"%d", {Value("hello")}, "%!d(string=hello)"},
    FormatCase{"%5d", {Value("x")}, "%!d(string=    x)"},
    FormatCase{"%s", {Value(1)}, "%!s(int=1)"},
    FormatCase{"%.2f", {Value(1)}, "%!f(int=01)"},  // the flags apply inside too
    FormatCase{"%d", {Value(1.5)}, "%!d(float64=1.5)"},
    FormatCase{"%d", {Value(true)}, "%!d(bool=true)"},
    FormatCase{"%t", {Value(1)}, "%!t(int=1)"},
    FormatCase{"%d", {Value()}, "%!d(<nil>)"},
    FormatCase{"%p", {Value(27)}, "%!p(int=27)"},
    FormatCase{"%z", {Value("a")}, "%!z(string=a)"},
    FormatCase{"%d", {L({Value("a"), Value(1), Value()})}, "[%!d(string=a) 1 <nil>]"},
    FormatCase{"%d", {O({{"a", Value(1)}})}, "map[%!d(string=a):1]"},
    FormatCase{"%[2]d %[1]d", {Value(1), Value(2)}, "2 1"},
    FormatCase{"%[3]d", {Value(1), Value(2)}, "%!d(BADINDEX)"},
    FormatCase{"%[2]*[1]d", {Value(12), Value(5)}, "   12"},
    FormatCase{"%*d", {Value(4), Value(1)}, "   1"},
    FormatCase{"%-*d", {Value(4), Value(1)}, "1   "},
    FormatCase{"%*d", {Value(-4), Value(1)}, "1   "},
    FormatCase{"%*d", {Value("x"), Value(1)}, "%!(BADWIDTH)1"},
    FormatCase{"%.*d", {Value(1.5), Value(1)}, "%!(BADPREC)1"},
    FormatCase{"100%%", {}, "100%"},
    FormatCase{"%5%", {}, "%"}));

TEST(FormatTest, StopsAtValuesThatContainThemselves) {
  Value list = L({Value(1)});
  list.GetList().push_back(list);
  auto text = FormatValues("%v", std::vector<Value>{list});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "nested deeper than 10000 levels");
  EXPECT_EQ(text.error().kind(), core::ErrorKind::kNestingTooDeep);
  list.GetList().clear();  // break the cycle so the list is freed
}

TEST(FormatTest, BoundsTheResultSize) {
  // Every list shares the one below it: printing doubles at each level.
  Value shared = L({Value("0123456789")});
  for (int i = 0; i < 30; ++i) shared = L({shared, shared});
  auto text = FormatValues("%v", std::vector<Value>{shared});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "result longer than 67108864 bytes");
}

}  // namespace
}  // namespace wyvo::evaluator
