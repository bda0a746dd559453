// The lister's tar, gzip and .Z routines; a tar inside gzip or .Z is listed as tar.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/codec/Gzip.h"
#include "engine/codec/UnixCompress.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroListHelpers.h"
#include "engine/core/vroStreams.h"
#include "engine/core/vroText.h"
#include "engine/core/vroVireo.h"
#include "engine/tar/vroGzipHeader.h"
#include "engine/tar/vroTar.h"
#include "engine/tar/vroTarHeader.h"

using vro::TEntry;
using vro::AccessSource;
using vro::CountingSink;
using vro::CrcCountingSink;
using vro::WithSeparators;
using vro::ArchiveStartOf;

void TVireo::ListTar() {
  AccessSource src(*file_, ArchiveStartOf(*this));
  ListTarStream(src, ArchiveStartOf(*this));
}

// The members of a tar read from `src`; offsets count from `base`.
void TVireo::ListTarStream(vro::ByteSource& src, uint64_t base) {
  vro::TarReader reader(src);
  vro::TarEntry t;
  try {
    while (!Cancel() && ++headers_ < MaxHeaders && reader.Next(t)) {
      if (t.Kind == vro::TarKind::Volume || t.Kind == vro::TarKind::Continuation) {
        reader.SkipData();
        continue;
      }
      TEntry e;
      std::string name = vro::TarNameToUtf8(t.Name);
      const bool folder = t.Kind == vro::TarKind::Folder;
      if (folder && !name.empty() && name.back() == '/') name.pop_back();
      e.FileName = WithSeparators(name);
      e.FileDateTime = vro::UnixToDateTime(t.MTime);
      e.PackedSize = e.UnpackedSize = folder ? 0 : t.Size;
      e.FileCRC = t.Checksum;
      vro::TMethodQuery q;
      q.Folder = folder;
      q.Code = t.Kind == vro::TarKind::File || folder ? 0 : 1;
      e.MethodName = vro::MethodName(atTar, q);
      e.ExternalAttr = folder ? 16 : 0;
      e.HeaderOffset = static_cast<int64_t>(t.HeaderOffset + base);
      if (!Member(std::move(e), folder)) return;
      reader.SkipData();
    }
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, fileCount_ ? CurrentFile : archiveFile_);
  }
}

namespace {

// A name that promises a tar inside the compression: such an archive lists the tar's
// members (when its content is one); any other gzip lists its one compressed file.
bool TarInsideByName(const std::string& path) {
  for (const char* ext : {".tgz", ".taz", ".tar.gz", ".tar.gzip", ".tar.z"})
    if (vro::EndsText(ext, path)) return true;
  return false;
}

// The first bytes of a decoded stream: up to `n`.
std::vector<uint8_t> Peek(vro::ByteSource& src, size_t n) {
  std::vector<uint8_t> head(n);
  size_t have = 0;
  while (have < n) {
    const size_t got = src.Read(head.data() + have, n - have);
    if (!got) break;
    have += got;
  }
  head.resize(have);
  return head;
}

}  // namespace

bool TVireo::ListNestedTar(uint64_t start, bool unixCompress) {
  try {
    if (!unixCompress) {
      AccessSource peekIn(*file_, start);
      vro::GzipSource peek(peekIn);
      if (!vro::IsTarStreamStart(Peek(peek, vro::kTarBlock + 1))) return false;
      AccessSource in(*file_, start);
      vro::GzipSource gz(in);
      ListTarStream(gz, 0);
      return true;
    }
    // The LZW decoder pushes its output: the tar goes through a temporary file.
    struct Scratch {
      std::string Path;
      ~Scratch() { vro::RemoveFile(Path); }
    } scratch{vro::TempNameIn(TempDir())};
    {
      AccessSource in(*file_, start);
      TFileStream32 tar(scratch.Path, fmCreate);
      vro::TStreamSink sink(tar);
      vro::UnixDecompress(in, sink);
    }
    TFileStream32 tar(scratch.Path, fmOpenRead);
    vro::TStreamSource peek(tar);
    if (!vro::IsTarStreamStart(Peek(peek, vro::kTarBlock + 1))) return false;
    tar.SetPosition(0);
    vro::TStreamSource src(tar);
    ListTarStream(src, 0);
    return true;
  } catch (const E_RAISE&) {
    return false;  // not decodable: listed as the one compressed file, which reports why
  }
}

void TVireo::ListGzip() {
  const uint64_t start = ArchiveStartOf(*this);
  const std::string base = std::filesystem::path(archiveFile_).stem().string();
  uint8_t magic[2] = {};
  if (!file_->ReadExact(start, magic, 2)) return;
  if ((ArcType() == atTarGZip || TarInsideByName(archiveFile_)) &&
      (vro::UnixCompressMagic(magic) || vro::GzipMagic(magic)) &&
      ListNestedTar(start, vro::UnixCompressMagic(magic)))
    return;
  if (vro::UnixCompressMagic(magic)) {
    AccessSource src(*file_, start);
    CountingSink sink;
    TEntry e;
    e.FileName = WithSeparators(base);
    e.PackedSize = file_->Size() - start;
    try {
      vro::UnixDecompress(src, sink);
    } catch (const E_RAISE& x) {
      ReportError(x.ECode, {}, archiveFile_);
    }
    e.UnpackedSize = sink.Count;
    // compress keeps no date: the file's own stands for it.
    e.FileDateTime = vro::FileModifiedDate(archiveFile_);
    // Byte 2 is the code width and block flag; every width is the same LZW method.
    uint8_t flags = 0;
    file_->ReadExact(start + 2, &flags, 1);
    e.MethodCode = flags;
    vro::TMethodQuery q;
    q.Code = 144;
    q.Magic = 0x1F9D;
    e.MethodName = vro::MethodName(atGZip, q);
    e.HeaderOffset = static_cast<int64_t>(start);
    Member(std::move(e), false, false);
    return;
  }
  // However many members it has, a gzip file decodes into the one file that extraction
  // writes (and gzip -d): one row, named and dated by the first header, with the size and
  // CRC-32 of the whole content.
  AccessSource src(*file_, start);
  CrcCountingSink sink;
  vro::GzipStreamInfo info;
  bool whole = true;
  try {
    info = vro::GzipDecompress(src, sink);
  } catch (const E_RAISE& x) {
    ReportError(x.ECode, x.Detail, archiveFile_);
    whole = false;
  }
  vro::GzipHeader h;
  if (whole) {
    h = info.Members.at(0).Header;
  } else {
    AccessSource again(*file_, start);  // the first header still names the member
    vro::BufferedSource buffered(again);
    try {
      h = vro::GzipReadHeader(buffered);
    } catch (const E_RAISE&) {
      return;
    }
  }
  TEntry e;
  e.FileName = WithSeparators(h.HasName ? ConvertName(h.Name) : base);
  e.FileDateTime = h.MTime ? vro::UnixToDateTime(h.MTime) : vro::FileModifiedDate(archiveFile_);
  e.PackedSize = file_->Size() - start;
  e.UnpackedSize = whole ? sink.Count : 0;
  e.FileCRC = whole ? sink.Crc.Value : 0;
  e.MethodCode = h.Method;
  vro::TMethodQuery q;
  q.Code = h.Method;
  q.Magic = static_cast<uint16_t>(0x1F00 | h.Magic2);
  e.MethodName = vro::MethodName(atGZip, q);
  e.HeaderOffset = static_cast<int64_t>(start);
  Member(std::move(e), false, false);
}
