#include "support/golden_files.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace wyvo::test_support {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Diff(const std::string& expected, const std::string& actual) {
  const fs::path dir = fs::temp_directory_path();
  const std::string stem = "wyvo_golden_" + std::to_string(::getpid());
  const fs::path a = dir / (stem + ".expected"), b = dir / (stem + ".actual");
  WriteFile(a, expected);
  WriteFile(b, actual);
  std::string out;
  if (FILE* pipe = ::popen(("diff -u '" + a.string() + "' '" + b.string() + "' 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  fs::remove(a);
  fs::remove(b);
  if (out.empty()) out = "--- expected\n" + expected + "\n+++ actual\n" + actual;
  return out;
}

bool UpdatingGolden() {
  const char* flag = std::getenv("WYVO_UPDATE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

const core::Clock& FixedTestClock() {
  static const core::FixedClock clock([] {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    return t;
  }());
  return clock;
}

}  // namespace wyvo::test_support
