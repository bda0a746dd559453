/*
 * Activate resets the counters and the entry record, opens the archive, runs the routine that Run
 * picks for the archive type, then reports totals, deactivation and elapsed time. A scope guard
 * releases the file and the busy flag on every way out. Each type routine hands every header to
 * Member. Member announces the header, marks folders, applies selection, counts the member and
 * reports it through OnRead. Advance bounds each routine's header loop, and NextVolumeFile
 * replaces file_ with the next volume of a split set.
 */
#include "engine/core/vroVireo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroSelect.h"
#include "engine/core/vroText.h"

using vro::TEntry;
using vro::WithSeparators;

namespace {

// The current name with the extension's letters lowered (".C00" -> ".c00").
std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t sep = name.find_last_of("/\\");
  // A dot before the last separator belongs to a folder, so a name like "a.b\c" comes back
  // unchanged.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name;
  std::string s = name;
  for (size_t i = dot; i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

}  // namespace

TVireo::TVireo() {
  RecurseDirs = true;
  SetZipCmntBufSize(32000);
}

TVireo::~TVireo() = default;

std::string TVireo::ConvertName(const std::string& raw) const {
  return WithSeparators(TranslateOemChar ? plat::OemToUtf8(raw) : plat::AnsiToUtf8(raw));
}

// Tools on Unix store names in the locale's bytes, UTF-8 in practice, whatever host they
// claim; an OEM name with high bytes is almost never valid UTF-8.
std::string TVireo::ConvertLocaleName(const std::string& raw) const {
  // A pure-ASCII name reads the same in every encoding and goes through ConvertName; only names
  // with a byte of 0x80 or more that also decode as UTF-8 are kept as they are.
  const bool high = std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return high && plat::IsValidUtf8(raw) ? WithSeparators(raw) : ConvertName(raw);
}

bool TVireo::Activate() {
  // A second Activate while a listing runs, for instance from a handler, returns false without
  // touching any state.
  if (busy_) return false;
  busy_ = true;
  // The guard's destructor runs on every return and exception below, closing the archive and
  // clearing busy_ so that Activate can run again.
  struct Clear {
    TVireo& v;
    ~Clear() {
      v.file_.reset();
      v.busy_ = false;
    }
  } clear{*this};
  // Counters and the entry record start fresh, so totals from an earlier listing never carry over.
  fileCount_ = 0;
  totalPacked_ = totalUnpacked_ = 0;
  headers_ = 0;
  countHint_ = 0;
  entry_ = TEntry();
  VolumeName = archiveFile_;
  try {
    if (archiveFile_.empty() || !vro::FileExists(archiveFile_)) FatalError(E_FILENOTFOUND);
    if (!OnRead) FatalError(E_REQUIREDEVENT, "OnRead");
    file_ = std::make_unique<vro::FileAccess>();
    // A file that exists but cannot be opened is reported, yet Activate returns true without
    // calling OnActivate or OnTotals.
    if (!file_->Open(archiveFile_)) {
      ReportError(E_OPENFILE, {}, archiveFile_);
      return true;
    }
    ArchiveSize = static_cast<int64_t>(file_->Size());
    if (OnActivate) OnActivate(*this);
    Timer.Start();
    Run();
    Timer.Stop();
    file_.reset();
    if (OnTotals)
      OnTotals(*this, totalUnpacked_, totalPacked_,
               vro::CompressionRatio(uint64_t(totalUnpacked_), uint64_t(totalPacked_)), fileCount_);
    if (OnDeactivate) OnDeactivate(*this);
    ReportElapsedTime();
    return true;
  } catch (const E_RAISE&) {
    return false;
  } catch (...) {
    return false;
  }
}

void TVireo::Run() {
  // Self-extracting, multi-volume and variant types share their base format's routine; any other
  // type is reported and nothing is listed.
  switch (arcType_) {
    case atZip: case atZipExe: case atJar: case atJarExe: case atZipMV: case atZipDS:
      return ListZip();
    case atLha: case atLhaExe: case atLzh: case atLzhExe:
      return ListLha();
    case atArj: case atArjExe:
      return ListArj();
    case atArc: case atArcExe: case atPak: case atPakExe:
      return ListArc();
    case atZoo:
      return ListZoo();
    case atBh: case atBhExe:
      return ListBh();
    case atCab: case atCabExe:
      return ListCab();
    case atRar: case atRarExe:
      return ListRar();
    case atAce: case atAceExe:
      return ListAce();
    case atTar:
      return ListTar();
    case atGZip:
    case atTarGZip:
      return ListGzip();
    case atUUE:
    case atB64:
      return ListUU();
    case atHA:
      return ListHa();
    case atMsGZ:
      return ListMsGz();
    default:
      ReportError(E_BADARCTYPE, {}, archiveFile_);
  }
}

bool TVireo::Advance(uint64_t pos, uint64_t next) {
  // The next header must lie strictly after the current one and inside the file, which ends loops
  // on zero-length or backward links. headers_ is counted only once those checks pass: with
  // MaxHeaders 3, the third call fails, so at most three headers are read.
  return !Cancel() && next > pos && next < file_->Size() && ++headers_ < MaxHeaders;
}

bool TVireo::Member(TEntry e, bool folder, bool selectable) {
  // This fires for every header, whether or not it is selected later.
  if (OnReadFile) OnReadFile(*this, e.FileName);
  if (ProcessMessages) ProcessMessages();
  if (Cancel()) return false;
  // Folders get attribute bit 0x10 and a trailing backslash, so "docs" becomes "docs\".
  if (folder) {
    e.ExternalAttr |= 0x10;
    if (e.FileName.empty() || e.FileName.back() != '\\') e.FileName += '\\';
  }
  if (selectable) {
    std::string name = e.FileName;
    // Selection sees a folder's name without its trailing backslash.
    if (folder && !name.empty()) name.pop_back();
    // An unselected member returns true so that the caller keeps reading headers.
    if (!Selected(name)) return true;
  }
  if (folder) {
    // A folder adds to FileCount only under ShowEmptyDirs, and it never adds to the size totals.
    if (!ShowEmptyDirs) return true;
    ++fileCount_;
  } else {
    CountOnly(e);
  }
  e.Ratio = vro::CompressionRatio(e.UnpackedSize, e.PackedSize);
  e.FileCount = static_cast<uint32_t>(fileCount_);
  if (e.VolumeName.empty()) e.VolumeName = VolumeName;
  entry_ = std::move(e);
  CurrentFile = entry_.FileName;
  if (OnReadBegin) OnReadBegin(*this);
  // The header offset is passed as its low 32 bits read as signed, so an offset of 0x80000000
  // arrives as a negative number.
  OnRead(*this, static_cast<int32_t>(static_cast<uint32_t>(entry_.HeaderOffset)), fileCount_);
  if (OnReadEnd) OnReadEnd(*this);
  // A handler may cancel during OnRead; returning false here stops the caller's loop.
  return !Cancel();
}

// An empty FileSpec lists every member ExcludeSpec leaves.
bool TVireo::Selected(const std::string& name) {
  // ExcludeSpec is applied here only when FileSpec is empty.
  if (!FileSpec.empty()) return IsMemberSelected(name);
  if (!vro::MatchesAnyMask(ExcludeSpec, name)) return true;
  if (OnExcludeFile) OnExcludeFile(*this, name);
  return false;
}

void TVireo::CountOnly(const TEntry& e) {
  ++fileCount_;
  totalPacked_ += static_cast<int64_t>(e.PackedSize);
  totalUnpacked_ += static_cast<int64_t>(e.UnpackedSize);
}

bool TVireo::NextVolumeFile(const std::string& stored) {
  std::string name;
  // A stored name is taken relative to the archive's folder, and the host may refuse it through
  // the cancel flag.
  if (!stored.empty()) {
    name = (std::filesystem::path(archiveFile_).parent_path() / stored).string();
    if (OnNextVolume) {
      bool cancel = false;
      OnNextVolume(*this, name, VolumeNamer().Volumes() + 1, vro::FileExists(name), cancel);
      if (cancel) {
        SetCancel(true);
        return false;
      }
    }
  } else if (OnNextVolume) {
    // With a handler but no stored name, NextVolume supplies the name, and an E_RAISE from it
    // cancels the listing.
    try {
      name = NextVolume();
    } catch (const E_RAISE&) {
      SetCancel(true);
      return false;
    }
  } else {
    // Without a handler, the namer prepared from the first archive name steps through the set. A
    // name that is missing on disk is retried with its extension in lower case, for example
    // "x.C01" becomes "x.c01".
    if (!VolumeNamer().Prepared()) VolumeNamer().Prepare(archiveFile_, arcType_);
    name = VolumeNamer().Next();
    if (!name.empty() && !vro::FileExists(name) && vro::FileExists(LowerExtension(name)))
      name = LowerExtension(name);
    // ACE writes its continuations as .c00, .c01 ...
    if (!name.empty() && !vro::FileExists(name) && (arcType_ == atAce || arcType_ == atAceExe)) {
      char ext[8];
      // Volumes() already counts the name just made, so the first continuation (Volumes() == 2)
      // maps to .c00 and the next to .c01.
      std::snprintf(ext, sizeof ext, ".c%02d", (VolumeNamer().Volumes() - 2) % 100);
      const std::string alt = std::filesystem::path(archiveFile_).replace_extension(ext).string();
      if (vro::FileExists(alt)) name = alt;
    }
  }
  auto next = std::make_unique<vro::FileAccess>();
  // The new volume is opened before file_ is replaced, so on failure the current volume stays
  // open.
  if (name.empty() || !vro::FileExists(name) || !next->Open(name)) {
    ReportError(E_OPENFILE, "next volume missing", name.empty() ? archiveFile_ : name);
    return false;
  }
  file_ = std::move(next);
  VolumeName = name;
  return true;
}
