// Whole state-machine documents converted and compared byte for byte.
//
// Each NAME.json under tests/golden/awstov3 has beside it either NAME.yaml,
// the expected YAML, or NAME.err, the expected error message followed by one
// line break. The clock stands at 2024-03-15 09:30:05 local time. With
// WYVO_UPDATE_GOLDEN=1 the expected files are rewritten from the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/clock.h"
#include "transformer/transformer.h"

namespace wyvo::transformer {
namespace {

namespace fs = std::filesystem;

const fs::path& GoldenDir() {
  static const fs::path dir = fs::path(WYVO_SOURCE_DIR) / "tests" / "golden" / "awstov3";
  return dir;
}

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

// A unified diff from the system's diff tool, or both texts when it cannot
// be run.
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

std::vector<std::string> GoldenNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GoldenDir())) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class AwsGolden : public testing::TestWithParam<std::string> {};

TEST_P(AwsGolden, ConvertsAsExpected) {
  const fs::path base = GoldenDir() / GetParam();
  const fs::path yaml_path = fs::path(base).concat(".yaml");
  const fs::path err_path = fs::path(base).concat(".err");
  const auto result = TransformFromStepFunction(ReadFile(fs::path(base).concat(".json")), FixedTestClock());
  const std::string actual = result ? *result : result.error().message() + "\n";
  const fs::path& expected_path = result ? yaml_path : err_path;

  if (const char* update = std::getenv("WYVO_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    WriteFile(expected_path, actual);
    fs::remove(result ? err_path : yaml_path);
    return;
  }
  if (!fs::exists(expected_path)) {
    const bool other_exists = fs::exists(result ? err_path : yaml_path);
    FAIL() << (result ? "converted, but " : "failed, but ")
           << (other_exists ? "an error was expected" : "there is no expected file") << ":\n"
           << actual;
  }
  const std::string expected = ReadFile(expected_path);
  EXPECT_TRUE(expected == actual) << Diff(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(Documents, AwsGolden, testing::ValuesIn(GoldenNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace wyvo::transformer
