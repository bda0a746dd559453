// The operations that change an archive or run an outside program. Adding and deleting
// wait for their binding to the writers: until then each call is refused and says so in the
// report (nothing is touched). Renaming uses the archive editor, self-extractors TMakeSFX.
#include "Plugins/Vireo/VireoCompressedFile.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "common/Platform.h"
#include "engine/vroArchiveEditor.h"
#include "engine/vroError.h"
#include "engine/vroMakeSFX.h"

namespace {
constexpr char kNoWriter[] = "this operation is not available in this version of the plug-in";
}  // namespace

int32_t TVireoCompressedFile::DeleteFiles(BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::AddFiles(BSTR, BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::AddFolder(BSTR, BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::AddItems(BSTR, BSTR, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}


int32_t TVireoCompressedFile::SetComment(int32_t, BSTR) {
  Guarded([&] { FailFatal(0, {}, kNoWriter); });
  return 0;
}

int32_t TVireoCompressedFile::MakeSelfExtractor(BSTR ArchiveName, BSTR ExeName) {
  const std::string archive = plat::FromBSTR(ArchiveName), exe = plat::FromBSTR(ExeName);
  Guarded([&] { DoMakeSelfExtractor(archive, exe); });
  return 0;
}

std::string TVireoCompressedFile::DefaultSfxStubDir() {
  const std::string module = plat::ModuleFilePath();
  return module.empty() ? std::string() : std::filesystem::path(module).parent_path().string();
}

void TVireoCompressedFile::DoMakeSelfExtractor(const std::string& archive, const std::string& exe) {
  TMakeSFX m;
  m.SfxStubDir = sfxStubDir_;
  m.OnFileExists = [this](TZipCommon&, const std::string& file, TDateTime, TOverwriteMode& mode) {
    const std::string q = file + " already exists, overwrite?\r\rOnFileExists Event...";
    mode = Windows().Confirm(q, false) == TConfirmAnswer::Yes ? omOverwrite : omSkip;
    if (mode == omSkip) FailFatal(0, {}, file + " already exists: not overwritten");
  };
  // The one operation whose engine errors are shown to the user.
  m.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended,
                     const std::string&, int32_t code) {
    Fail(code, {}, extended.empty() ? file : extended);
    report_.Fatal = true;
    Windows().Inform("Filename: " + file + "\rError: " + std::to_string(code) + "\r" + extended +
                     "\r" + MessageText(code));
  };
  m.SetArchiveFile(archive);
  m.TargetFile = exe;
  if (m.MakeSfx()) report_.Processed = 1;
}

// ---- rename ----------------------------------------------------------------------------------

namespace {

// A new name is one plain name: no separators, no drive colon, no "..", not empty.
bool AcceptableNewName(const std::string& n) {
  return !n.empty() && n.find_first_of("\\/:") == std::string::npos && n.find("..") == std::string::npos;
}

std::string ParentOfMember(const std::string& name) {
  std::string n = name;
  if (!n.empty() && n.back() == '\\') n.pop_back();
  const size_t cut = n.rfind('\\');
  return cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void TVireoCompressedFile::RenameFile(BSTR OldName, BSTR NewName) {
  const std::string oldName = plat::FromBSTR(OldName), newName = plat::FromBSTR(NewName);
  Guarded([&] { DoRename(oldName, newName); });
}

void TVireoCompressedFile::DoRename(const std::string& oldName, std::string newName) {
  const bool folder = !oldName.empty() && oldName.back() == '\\';
  if (folder && !newName.empty() && newName.back() == '\\') newName.pop_back();
  if (oldName.empty() || !AcceptableNewName(newName)) {
    FailFatal(E_BADFILENAME, oldName, newName);
    return;
  }
  // A folder keeps its parent; so does a file.
  const std::string target = ParentOfMember(oldName) + newName + (folder ? "\\" : "");
  TArchiveEditor editor;
  BindReport(editor);
  editor.SetArchiveFile(archiveName_);
  if (!editor.OpenNames()) {
    report_.Fatal = true;
    return;
  }
  const std::string oldKey = LowerAscii(oldName), targetKey = LowerAscii(target);
  int32_t renamed = 0;
  std::vector<std::pair<int32_t, std::string>> changes;
  for (int32_t i = 0; i < editor.MemberCount(); ++i) {
    const std::string n = editor.GetMemberName(i);
    const std::string key = LowerAscii(n);
    const bool hit = folder ? key.compare(0, oldKey.size(), oldKey) == 0 : n == oldName;
    if (hit) {
      changes.emplace_back(i, target + n.substr(folder ? oldName.size() : n.size()));
      continue;
    }
    // Another member already holds the new name (or lies in the new folder).
    if (folder ? key.compare(0, targetKey.size(), targetKey) == 0 || key + "\\" == targetKey
               : key == targetKey) {
      FailFatal(E_BADFILENAME, oldName, target + " already exists");
      return;
    }
  }
  if (changes.empty()) {
    FailFatal(E_FILENOTFOUND, oldName);
    return;
  }
  for (const auto& [i, n] : changes)
    if (editor.SetMemberName(i, n)) ++renamed;
  if (renamed != static_cast<int32_t>(changes.size()) || !editor.CommitNames()) {
    report_.Fatal = true;
    return;
  }
  report_.Processed = renamed;
  cache_.Delete();
  DoOpen(archiveName_);
}
