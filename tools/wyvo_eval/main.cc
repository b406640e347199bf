// wyvo-eval: evaluates expressions from JSON lines on standard input and
// answers each line with one JSON line, flushed at once.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <wyvo/core/program.h>

#include "bench.h"
#include "evaluator_line.h"
#include "language_line.h"

namespace {

using namespace wyvo;

std::string Answer(const std::string& line) {
  auto doc = core::ParseJson(line);
  if (!doc) return tools::BadLineAnswer(doc.error().message());
  const core::JsonRef root = (*doc)->root();
  if (root.IsObject() && root.Find("mode").valid()) return tools::AnswerEvaluatorLine(root);
  auto c = tools::ReadLanguageCase(root);
  if (!c) return tools::BadLineAnswer(c.error().message());
  return tools::AnswerLanguageCase(*c);
}

// Standard input a line at a time, as it arrives: an endless line ends in an
// error at the input limit instead of exhausting memory, and a read error is
// an error, not the end of input.
class StandardInputLines {
 public:
  explicit StandardInputLines(size_t limit) : limit_(limit) {}

  // The next line without its end, or nothing at the end of input.
  core::Result<std::optional<std::string>> Next() {
    while (true) {
      if (const size_t end = pending_.find('\n', start_); end != std::string::npos) return Take(end, end + 1);
      if (pending_.size() - start_ > limit_) {
        return core::Fail(core::ErrorKind::kInputTooLarge,
                          "read standard input: line longer than " + std::to_string(limit_) + " bytes (raise " +
                              std::string(core::kMaxInputBytesVariable) + " to allow more)");
      }
      if (at_end_) return start_ == pending_.size() ? std::nullopt : Take(pending_.size(), pending_.size());
      if (auto more = ReadMore(); !more) return core::Fail(more.error());
    }
  }

 private:
  std::optional<std::string> Take(size_t end, size_t next) {
    std::string line = pending_.substr(start_, end - start_);
    start_ = next;
    return line;
  }

  core::Result<void> ReadMore() {
    pending_.erase(0, start_);
    start_ = 0;
    char buffer[1 << 16];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR) n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) return core::Fail(core::ErrorKind::kReadFailed, "read standard input: " + core::ErrnoText(errno));
    if (n == 0) at_end_ = true;
    pending_.append(buffer, static_cast<size_t>(n));
    return {};
  }

  size_t limit_;
  std::string pending_;
  size_t start_ = 0;
  bool at_end_ = false;
};

core::Result<void> AnswerLines() {
  auto limit = core::MaxInputBytes();
  if (!limit) return core::Fail(limit.error());
  StandardInputLines lines(*limit);
  while (true) {
    auto line = lines.Next();
    if (!line) return core::Fail(line.error());
    if (!*line) return {};
    std::string& text = **line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::string answer = Answer(text) + "\n";
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--bench") {
    return wyvo::core::RunMain("wyvo-eval", [&] { return wyvo::tools::RunBench(argv[2]); });
  }
  if (argc != 1) {
    std::cerr << "usage: wyvo-eval [--bench FILE] < lines\n";
    return 2;
  }
  return wyvo::core::RunFilter("wyvo-eval", AnswerLines);
}
