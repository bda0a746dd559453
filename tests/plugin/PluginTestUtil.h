// Shared helpers of the plug-in tests: a scratch folder, fixture copies, a scripted user
// behind the plug-in's windows and an owned compressed-file object.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Plugins/Vireo/VireoCompressedFile.h"
#include "common/ComTypes.h"

namespace plugintest {

namespace fs = std::filesystem;

// Every fixture path is taken relative to the ORV_FIXTURES macro, so moving the fixture tree only
// means changing that one value.
inline fs::path Fixtures() { return ORV_FIXTURES; }

class Scratch {
 public:
  Scratch() {
    // The process id keeps parallel test processes apart, and the static atomic counter keeps
    // several Scratch objects in one process apart, even across threads: pid 4242 gives
    // vireo-plugin-4242-0 and then vireo-plugin-4242-1.
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("vireo-plugin-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // A folder with the same name may be left over from an earlier run that reused the pid, so it
    // is wiped before the test starts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }
  // This only builds a path; nothing is created on disk.
  fs::path operator/(const std::string& n) const { return dir_ / n; }
  // A writable copy of a fixture, named as the original.
  fs::path Copy(const std::string& fixture) const {
    const fs::path src = Fixtures() / fixture;
    const fs::path dst = dir_ / src.filename();
    // Overwriting lets one test copy the same fixture twice.
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    // The copy may keep a read-only mode from the fixture, and the tests go on to change or
    // overwrite it.
    fs::permissions(dst, fs::perms::owner_write, fs::perm_options::add);
    return dst;
  }

 private:
  fs::path dir_;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // The file is read in binary so CR LF pairs stay as they are; a file that cannot be opened gives
  // an empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void WriteAll(const fs::path& p, const std::string& s) {
  // The stream truncates an existing file, so the file ends up holding exactly s.
  std::ofstream f(p, std::ios::binary);
  f << s;
}

// A user that answers from scripts and remembers what it was shown.
class ScriptedWindows : public TVireoWindows {
 public:
  // Each answer is used once, taken from the front in the order the questions come.
  std::deque<TOverwriteAnswer> OverwriteAnswers;  // default No when empty
  std::deque<std::string> Passwords;               // Cancel when empty
  TConfirmAnswer ConfirmAnswer = TConfirmAnswer::No;
  std::function<void()> DuringProgress;            // runs at the first progress report

  // The vectors record every call, in call order, for the tests to check afterwards.
  std::vector<std::string> Labels, Informed, Confirmed, PasswordMembers;
  std::vector<TOverwriteQuestion> Questions;
  std::vector<std::pair<std::string, bool>> TestRows;
  // ProgressOpen and TestOpen count opens minus closes, so a value of 0 after an operation means
  // every window that opened was also closed.
  int Progress = 0, ProgressOpen = 0, TestOpen = 0;
  TZipCommon* Component = nullptr;

  void ShowProgress(const std::string& label) override { Labels.push_back(label), ++ProgressOpen; }
  void SetProgressComponent(TZipCommon* c) override { Component = c; }
  void SetProgress(const std::string&, int) override {
    // The post-increment makes the hook fire only for report number 0, even when the hook itself
    // causes more progress reports.
    if (Progress++ == 0 && DuringProgress) DuringProgress();
  }
  void CloseProgress() override { --ProgressOpen; }
  bool GetPassword(const std::string&, const std::string& member, std::string& pw) override {
    PasswordMembers.push_back(member);
    // Returning false is how this user cancels; the member is recorded first, so cancelled prompts
    // still count.
    if (Passwords.empty()) return false;
    pw = Passwords.front();
    Passwords.pop_front();
    return true;
  }
  TOverwriteAnswer AskOverwrite(const TOverwriteQuestion& q) override {
    Questions.push_back(q);
    if (OverwriteAnswers.empty()) return TOverwriteAnswer::No;
    const TOverwriteAnswer a = OverwriteAnswers.front();
    OverwriteAnswers.pop_front();
    return a;
  }
  TConfirmAnswer Confirm(const std::string& text, bool) override {
    Confirmed.push_back(text);
    return ConfirmAnswer;
  }
  void Inform(const std::string& text) override { Informed.push_back(text); }
  void OpenTestStatus() override { ++TestOpen; }
  void AddTestRow(const std::string& m, bool ok) override { TestRows.emplace_back(m, ok); }
  void CloseTestStatus() override { --TestOpen; }
};

// An owned compressed-file object with its cache in the scratch folder.
struct Object {
  // The object is never deleted here; its lifetime ends through Release in the destructor.
  TVireoCompressedFile* p;
  explicit Object(const fs::path& cacheFile, TVireoWindows* w = nullptr) : p(new TVireoCompressedFile) {
    // The cache file is set before any OpenArchive call, so the first open can already write the
    // cache.
    p->SetCacheFile(cacheFile.string());
    p->SetWindows(w);
  }
  ~Object() { p->Release(); }
  // Without copies, Release runs once for each object made by new.
  Object(const Object&) = delete;
  TVireoCompressedFile* operator->() const { return p; }
  IBaseCompressedFile* Com() const { return p; }
};

inline void Open(const Object& o, const fs::path& archive) {
  plat::BStr name(archive.string());
  // An archive that does not exist yet is still expected to open with 0, because the add tests
  // create archives that way.
  EXPECT_EQ(o->OpenArchive(name.get()), 0);
}

inline std::string Name(const Object& o, int32_t i) {
  plat::BStr s;
  o->GetFileName(i, s.out());
  return s.str();
}

}  // namespace plugintest
