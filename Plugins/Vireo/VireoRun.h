// TZipRun: extracts one member into a private folder and opens it with its program, waiting
// for that program to end. Starting and waiting are the platform's (TProgramStarter): the
// shell's execute service on Windows, a stand-in in tests.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vroBase.h"

enum TExecMethod : uint8_t { emExecuteNoWait, emExecuteAndWait };
enum TOpenMethod : uint8_t { omRegistryAssoc, omCmdLine, omOpenWith };
enum TExecState : uint8_t { esNormal, esMinimized, esMaximized, esHidden };

// One start of a program on an extracted file.
struct TStartRequest {
  std::string File;     // the extracted copy
  std::string WorkDir;  // handed to the start call; the process's own folder never moves
  TOpenMethod Method = omRegistryAssoc;
  std::string Program;  // omCmdLine: the program that gets File as its parameter
  std::string Params;   // extra parameters before the file (omCmdLine)
  TExecState State = esNormal;
  bool Wait = true;
};

enum class TStartOutcome : uint8_t {
  NotStarted,     // nothing ran
  HandedOver,     // started, but no process came back to wait for (a running instance took it)
  Ended,          // the process ran and ended
  WaitCancelled,  // the user stopped waiting; the program may still have the file open
  NoWait,         // started without waiting
};

class TProgramStarter {
 public:
  virtual ~TProgramStarter() = default;
  // Starts the program for r.File; with r.Wait, returns when it ends or when `stop` says so
  // (asked between waits, while the caller's windows keep being served).
  virtual TStartOutcome Start(const TStartRequest& r, const std::function<bool()>& stop,
                              int32_t& exitCode) = 0;
};

// The platform's starter (shell execute and a message-pumping wait on Windows).
TProgramStarter& PlatformProgramStarter();

// A file's state, to see whether the program changed it.
struct TFileStamp {
  bool Exists = false;
  int64_t MTime = 0;
  uint64_t Size = 0;
  uint32_t Crc = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampFile(const std::string& path);

struct TRunResult {
  int32_t Extracted = 0;     // members the reader wrote
  std::string File;          // the copy opened ("" when none was written)
  TStartOutcome Outcome = TStartOutcome::NotStarted;
  int32_t ExitCode = -1;
  TFileStamp Before, After;  // the copy before the start and after the program
  std::string Password;      // what opened an encrypted member ("" for a plain one)
};

class TZipRun : public TZipCommon {
 public:
  TZipRun() = default;
  // Removes the private folder unless KeepFolder was called.
  ~TZipRun() override;

  TExecMethod ExecutionMethod = emExecuteAndWait;
  TOpenMethod OpenMethod = omRegistryAssoc;
  std::string CommandLineProgram;  // omCmdLine
  std::string CommandLineParams;
  TExecState WindowState = esNormal;
  TProgramStarter* Starter = nullptr;  // null: the platform's

  // The reader's events (the run's own OnGetPassword, OnError and OnNextVolume go to it too).
  TOnBegin OnExtractBegin;
  TOnEnd OnExtractEnd;
  TOnProgress OnExtractProgress;
  TUnBase_OnFileExists OnExtractFileExists;

  // Extracts `member` (or FileSpec when set) into the private folder and runs the copy.
  TRunResult Execute(const std::string& member);

  // The private folder ("" until the first Execute made it), with its trailing separator.
  const std::string& PrivateFolder() const { return folder_; }
  // Leaves the folder and its contents in place when the run ends.
  void KeepFolder() { keep_ = true; }

 private:
  bool MakeFolder();
  bool InsideFolder(const std::string& path) const;

  std::string folder_;
  bool keep_ = false;
};

// The class the plug-in instantiates for viewing.
class TBgZipRun : public TZipRun {};
