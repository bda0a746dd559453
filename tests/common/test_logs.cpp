/*
 * Checks the error log and the trace log by pointing them at files in a TestDir and matching each
 * CR LF line with a regex. The date and time separators are taken from the system. Error lines are
 * stamp, thread id and message, appended, and must stay whole when threads race. Trace lines are
 * written only while the named trace mutex exists. Both default logs sit beside the module file.
 */
#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <thread>

#include "tests/common/TestDir.h"
#include "common/LogError.h"
#include "common/Sync.h"
#include "common/Utils.h"
#include "common/bTracing.h"

namespace {

// Puts a backslash before each regex metacharacter so a separator is matched literally, e.g. "."
// becomes "\.".
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// "DD/MM/YYYY HH:NN:SS:ZZZ " with this system's separators.
std::string StampPattern() {
  const std::string d = Escaped(plat::DateSeparator()), t = Escaped(plat::TimeSeparator());
  return "\\d\\d" + d + "\\d\\d" + d + "\\d{4} \\d\\d" + t + "\\d\\d" + t + "\\d\\d" + t + "\\d{3} ";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  // Fails the test when anything follows the last CR LF.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return out;
}

// Points a log at a test file for the life of the object.
struct ErrorLogTo {
  // Sets the error log file for the life of the object; the destructor calls SetErrorLogFile with
  // an empty name.
  explicit ErrorLogTo(const std::string& f) { plat::SetErrorLogFile(f); }
  ~ErrorLogTo() { plat::SetErrorLogFile(""); }
};
struct TraceLogTo {
  explicit TraceLogTo(const std::string& f) { plat::SetTraceLogFile(f); }
  ~TraceLogTo() { plat::SetTraceLogFile(""); }
};

}  // namespace

TEST(ErrorLog, LineFormat) {
  TestDir dir;
  ErrorLogTo to(dir / "x.log");
  ASSERT_TRUE(plat::LogErrorLine("IShellFolder.EnumObjects : Access denied"));
  const auto lines = Lines(ReadText(dir / "x.log"));
  ASSERT_EQ(lines.size(), 1u);
  // The line is the stamp, the current thread id, a space and the message, with the message's dot
  // escaped.
  const std::regex line(StampPattern() + std::to_string(plat::CurrentThreadId()) +
                        " IShellFolder\\.EnumObjects : Access denied");
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  ASSERT_TRUE(plat::LogErrorLine("second"));
  // A second call appends instead of overwriting.
  EXPECT_EQ(Lines(ReadText(dir / "x.log")).size(), 2u);  // appended
}

TEST(ErrorLog, LiesBesideTheModule) {
  const std::string log = plat::ErrorLogFile();
  const std::string module = plat::ModuleFilePath();
  EXPECT_EQ(plat::ParentFolder(log), plat::ParentFolder(module));
  // The log name is the module's name without its extension, plus ".log".
  EXPECT_EQ(plat::BaseName(log), plat::NameWithoutExtension(module) + ".log");
}

TEST(ErrorLog, TwoThreadsNeverInterleave) {
  TestDir dir;
  ErrorLogTo to(dir / "x.log");
  const std::string a(3000, 'A'), b(3000, 'B');
  constexpr int kLines = 300;
  // Each thread writes 300 lines of one repeated letter, 3000 long.
  auto writer = [](const std::string* text) {
    for (int i = 0; i < kLines; ++i) plat::LogErrorLine(*text);
  };
  std::thread ta(writer, &a), tb(writer, &b);
  ta.join();
  tb.join();
  const auto lines = Lines(ReadText(dir / "x.log"));
  ASSERT_EQ(lines.size(), size_t(2 * kLines));
  const std::regex head(StampPattern() + "\\d+ ");
  int as = 0;
  for (const auto& l : lines) {
    // Ensures the line is longer than the 3000-character body before taking its tail.
    ASSERT_GT(l.size(), a.size());
    const std::string tail = l.substr(l.size() - a.size());
    // The line must end in one thread's whole body, with a valid stamp and thread id in front, so
    // no two writes have mixed.
    ASSERT_TRUE(tail == a || tail == b) << l.substr(0, 80);
    ASSERT_TRUE(std::regex_match(l.substr(0, l.size() - a.size()), head)) << l.substr(0, 80);
    as += tail == a;
  }
  // Exactly 300 lines of A (and so 300 of B), so no line was lost.
  EXPECT_EQ(as, kLines);
}

TEST(ErrorLog, AnUnwritableLogNeverRaises) {
  TestDir dir;
  ErrorLogTo to(dir.path());  // a folder cannot be appended to
  // LogErrorLine cannot throw; failure shows only as false.
  static_assert(noexcept(plat::LogErrorLine(std::declval<const std::string&>())));
  EXPECT_FALSE(plat::LogErrorLine("lost"));
  plat::SetErrorLogFile(plat::JoinPath(dir / "no-such-folder", "x.log"));
  // A missing parent folder also gives false.
  EXPECT_FALSE(plat::LogErrorLine("lost"));
}

TEST(TraceLog, NoFileWithoutTheMutex) {
  TestDir dir;
  TraceLogTo to(dir / "x.blog");
  // The test depends on no other process holding the trace mutex.
  ASSERT_FALSE(plat::NamedMutexExists(plat::kTraceMutexName));
  // Without the mutex, TraceLine returns false and creates no file.
  EXPECT_FALSE(plat::TraceLine(7, "VireoCompressedFile.initialization", "START"));
  EXPECT_FALSE(plat::FileExists(dir / "x.blog"));
}

TEST(TraceLog, WritesWhileTheMutexExistsAndLeavesItAlone) {
  TestDir dir;
  TraceLogTo to(dir / "x.blog");
  {
    // The mutex exists only within this block.
    plat::NamedMutex holder(plat::kTraceMutexName);
    ASSERT_TRUE(holder.valid());
    ASSERT_TRUE(plat::TraceLine(123456, "VireoCompressedFile.initialization", "START"));
    ASSERT_TRUE(plat::TraceLine(123456, "VireoCompressedFile.finalization", ""));
    EXPECT_TRUE(plat::NamedMutexExists(plat::kTraceMutexName));  // not released or closed by the log
  }
  // Once holder is gone, tracing stops again.
  EXPECT_FALSE(plat::TraceLine(1, "after", ""));
  const auto lines = Lines(ReadText(dir / "x.blog"));
  ASSERT_EQ(lines.size(), 2u);
  // Stamp, then " | thread | 123456 | name | text"; with the stamp's own trailing space this gives
  // two spaces before the first bar.
  const std::string head = StampPattern() + " \\| " + std::to_string(plat::CurrentThreadId()) + " \\| 123456 \\| ";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(head + "VireoCompressedFile\\.initialization \\| START")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(head + "VireoCompressedFile\\.finalization \\| "))) << lines[1];
}

TEST(TraceLog, BesideTheModuleAndFrameworkCallsAreSilent) {
  const std::string blog = plat::TraceLogFile();
  EXPECT_EQ(plat::BaseName(blog), plat::NameWithoutExtension(plat::ModuleFilePath()) + ".blog");
  TestDir dir;
  TraceLogTo to(dir / "x.blog");
  plat::NamedMutex holder(plat::kTraceMutexName);
  plat::Trace("IShellFolder.EnumObjects");
  plat::TraceObject("IShellFolder.BindToObject ", &holder);
#ifndef ORV_TRACE_CALLS
  EXPECT_FALSE(plat::FileExists(dir / "x.blog"));
#endif
  const int32_t run = plat::NewTraceRunNumber();
  // A run number must lie from 0 to 2147483646, one below the int32 maximum.
  EXPECT_TRUE(run >= 0 && run <= 2147483646);
}
