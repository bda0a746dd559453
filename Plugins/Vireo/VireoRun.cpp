#include "Plugins/Vireo/VireoRun.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "common/FileSystem.h"
#include "common/Utils.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroExtract.h"
#include "engine/core/vroFactory.h"

namespace fs = std::filesystem;

namespace {
fs::path Utf8Path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
}  // namespace

TFileStamp StampFile(const std::string& path) {
  TFileStamp s;
  plat::FileInfo info;
  if (path.empty() || !plat::GetFileInfo(path, info) || info.IsDirectory()) return s;
  s.Exists = true;
  s.MTime = info.MTime;
  s.Size = info.Size;
  // The time has whole seconds only: a program that saves within the same second is seen
  // by the content.
  std::string bytes;
  if (plat::LoadFileBytes(path, bytes)) s.Crc = vro::Crc32(0, bytes.data(), bytes.size());
  return s;
}

TZipRun::~TZipRun() {
  if (folder_.empty() || keep_) return;
  // A program that has just ended may hold its working folder a moment longer.
  for (int attempt = 0; attempt < 20 && !plat::RemoveWorkFolder(folder_) &&
                         plat::DirectoryExists(plat::ExcludeSeparator(folder_));
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (OnRemoveTempfile) OnRemoveTempfile(*this, folder_);
}

// A folder of its own, made in one step: two runs can never share it.
bool TZipRun::MakeFolder() {
  if (!folder_.empty()) return true;
  folder_ = plat::CreateWorkFolder();
  return !folder_.empty();
}

// The copy to open and later delete must be a plain file inside the private folder.
bool TZipRun::InsideFolder(const std::string& path) const {
  plat::FileInfo info;
  if (!plat::GetFileInfo(path, info) || info.IsDirectory() || info.IsLink()) return false;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(Utf8Path(folder_), ec);
  if (ec) return false;
  const fs::path file = fs::weakly_canonical(Utf8Path(path), ec);
  if (ec) return false;
  const fs::path rel = file.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

TRunResult TZipRun::Execute(const std::string& member) {
  TRunResult result;
  SetCancel(false);
  if (!MakeFolder()) return result;
  ExtractDir = folder_;
  std::unique_ptr<TCustomDClass> reader = CreateDecompressor(ArcType());
  if (!reader) return result;
  if (OnActivate) OnActivate(*this);

  TCustomDClass& r = *reader;
  // The reader follows the run's cancel flag: the progress window cancels the run.
  auto follow = [this](TZipCommon& s) {
    if (Cancel() && !s.Cancel()) s.SetCancel(true);
  };
  r.SetArchiveFile(ArchiveFile());
  r.FileSpec = FileSpec.empty() ? std::vector<std::string>{member} : FileSpec;
  r.ExtractDir = ExtractDir;
  r.Passwords = Passwords;
  r.Password = Password;
  r.UseStoredDirs = UseStoredDirs;
  r.CreateStoredDirs = true;
  r.TranslateOemChar = TranslateOemChar;
  r.RestoreFileAttr = false;
  r.OnError = OnError;
  r.OnGetPassword = OnGetPassword;
  r.OnNextVolume = OnNextVolume;
  r.OnFileExists = OnExtractFileExists;
  r.OnNestedTarFile = OnNestedTarFile;
  // The path the reader really writes (its own rule refuses hostile names), never one
  // rebuilt from the member name. A member's end may come after later members began (a tar
  // inside a gzip waits for the gzip trailer).
  std::vector<std::pair<std::string, std::string>> written;  // member, path
  std::map<std::string, std::string> pending;                 // member, path
  r.OnRenameFile = [&pending](TZipCommon&, const std::string& f, std::string& target) { pending[f] = target; };
  r.OnBegin = [this, follow](TZipCommon& s, const std::string& f, int32_t n, bool& extract) {
    follow(s);
    if (OnExtractBegin) OnExtractBegin(s, f, n, extract);
  };
  r.OnProgress = [this, follow](TZipCommon& s, uint8_t byFile, uint8_t byArchive) {
    follow(s);
    if (OnExtractProgress) OnExtractProgress(s, byFile, byArchive);
  };
  r.OnEnd = [&](TZipCommon& s, const std::string& f, bool pass) {
    if (const auto it = pending.find(f); it != pending.end()) {
      if (pass) written.emplace_back(f, it->second);
      pending.erase(it);
    }
    if (OnExtractEnd) OnExtractEnd(s, f, pass);
  };
  r.ProcessMessages = ProcessMessages;
  result.Extracted = r.Extract();
  result.Password = r.UsedPassword();
  if (r.Cancel()) SetCancel(true);
  reader.reset();

  // The member itself when it was among those written, else the first copy written.
  for (const auto& [name, path] : written)
    if (name == member) result.File = path;
  if (result.File.empty() && !written.empty()) result.File = written.front().second;
  if (!result.File.empty() && !InsideFolder(result.File)) result.File.clear();
  if (result.File.empty() || Cancel()) {
    if (OnDeactivate) OnDeactivate(*this);
    return result;
  }

  TStartRequest start;
  start.File = result.File;
  start.WorkDir = plat::ParentFolder(result.File);
  start.Method = OpenMethod;
  start.Program = CommandLineProgram;
  start.Params = CommandLineParams;
  start.State = WindowState;
  start.Wait = ExecutionMethod == emExecuteAndWait;
  result.Before = StampFile(result.File);
  TProgramStarter& starter = Starter ? *Starter : PlatformProgramStarter();
  result.Outcome = starter.Start(start, [this] { return Cancel(); }, result.ExitCode);
  result.After = StampFile(result.File);
  if (OnDeactivate) OnDeactivate(*this);
  return result;
}
