#include "engine/tar/vroGzip.h"

#include <memory>

#include "engine/codec/Gzip.h"
#include "engine/codec/UnixCompress.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroStreams.h"
#include "engine/core/vroText.h"

namespace {

// Keeps the first bytes a decoder writes and then stops it: enough to see a tar header.
class PeekSink final : public vro::ByteSink {
 public:
  struct Enough {};
  void Write(const uint8_t* p, size_t n) override {
    data.insert(data.end(), p, p + std::min(n, kWant - data.size()));
    if (data.size() >= kWant) throw Enough{};
  }
  static constexpr size_t kWant = vro::kTarBlock + 1;  // a header and at least one byte more
  std::vector<uint8_t> data;
};

std::string BaseName(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The tar as its reader pulls it out of the gzip stream, noting whether the gzip layer
// itself failed (damaged Deflate data, a trailer that does not match, input ending inside
// the stream) rather than the tar.
class WatchedGzip final : public vro::ByteSource {
 public:
  explicit WatchedGzip(vro::ByteSource& in) : gz_(in) {}
  size_t Read(uint8_t* p, size_t n) override {
    try {
      return gz_.Read(p, n);
    } catch (const E_RAISE&) {
      failed_ = true;
      throw;
    }
  }
  bool Failed() const { return failed_; }

 private:
  vro::GzipSource gz_;
  bool failed_ = false;
};

// Removes a temporary file when the scope ends.
struct TempFile {
  std::string Path;
  ~TempFile() {
    if (!Path.empty()) vro::RemoveFile(Path);
  }
};

}  // namespace

std::string TUnGZip::GzipMemberName(const vro::GzipHeader* h) const {
  if (h && h->HasName) {
    const std::string stored = BaseName(h->Name);
    if (!stored.empty()) return stored;
  }
  const std::string base = BaseName(ArchiveFile());
  if (vro::EndsText(".tgz", base)) return base.substr(0, base.size() - 4) + ".tar";
  const size_t dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool TUnGZip::WantsNestedTar(const std::string& name) {
  if (!RequiredEvent(static_cast<bool>(OnNestedTarFile), "OnNestedTarFile")) return false;
  bool untar = true;
  OnNestedTarFile(*this, name, untar);
  return untar;
}

void TUnGZip::ExtractMembers(TStream32* archive) {
  uint8_t magic[2] = {};
  const int64_t got = archive->Read(magic, 2);
  archive->Seek(0, soBeginning);
  if (got == 2 && vro::GzipMagic(magic))
    ExtractGzip(*archive);
  else if (got == 2 && vro::UnixCompressMagic(magic))
    ExtractCompress(*archive);
  else
    ReportError(E_UNSUPPORTEDMETHOD, {}, ArchiveFile());
}

void TUnGZip::ExtractGzip(TStream32& archive) {
  vro::GzipHeader header;
  std::vector<uint8_t> head;
  try {
    vro::TStreamSource in(archive);
    vro::BufferedSource buffered(in);
    header = vro::GzipReadHeader(buffered);
    archive.Seek(0, soBeginning);
    vro::GzipSource gz(in);
    head.resize(PeekSink::kWant);
    size_t n = 0;
    while (n < head.size()) {
      const size_t r = gz.Read(head.data() + n, head.size() - n);
      if (!r) break;
      n += r;
    }
    head.resize(n);
  } catch (const E_RAISE& e) {
    if (head.empty()) {  // the header itself is unusable
      ReportError(e.ECode, e.Detail, ArchiveFile());
      return;
    }
    head.clear();  // damaged data: extracted (and reported) as a plain member below
  }
  archive.Seek(0, soBeginning);
  const std::string name = GzipMemberName(&header);
  if (vro::IsTarStreamStart(head) && WantsNestedTar(name)) {
    ExtractNestedTar(archive);
    if (OnChangeArchive) OnChangeArchive(*this, ArchiveFile(), atTar);
    return;
  }
  TMemberInfo m;
  m.Name = name;
  m.PackedSize = static_cast<uint64_t>(ArchiveSize);
  m.SizeKnown = false;  // the trailers hold the size modulo 4 GiB; each is checked while decoding
  m.CrcBits = 0;        // ... and so is each member's CRC-32
  m.Date = header.MTime ? vro::UnixToDateTime(header.MTime) : vro::FileModifiedDate(ArchiveFile());
  m.Attr = 0x20;
  ProcessMember(m, [&](vro::ByteSink& out) {
    vro::TStreamSource in(archive);
    vro::GzipDecompress(in, out);
  });
}

// The trailers that vouch for the tar's members follow them all, and the tar's own end
// too: the members are held until the rest of the stream has been read and checked. A
// stream cut short fails them as well, since damaged Deflate data can run on past the end
// of the input after decoding into a complete but altered member.
void TUnGZip::ExtractNestedTar(TStream32& archive) {
  vro::TStreamSource in(archive);
  WatchedGzip gz(in);
  HoldVerdicts();
  ExtractTarStream(gz);
  bool good = !gz.Failed();  // a failure there was reported with the member or header it hit
  if (good && !Cancel()) {
    try {
      std::vector<uint8_t> rest(65536);
      while (!Cancel() && gz.Read(rest.data(), rest.size())) {
      }
    } catch (const E_RAISE& e) {
      ReportError(e.ECode, e.Detail, ArchiveFile());
      good = false;
    }
  }
  SettleHeldMembers(good);
}

void TUnGZip::ExtractCompress(TStream32& archive) {
  PeekSink peek;
  try {
    vro::TStreamSource in(archive);
    vro::UnixDecompress(in, peek);
  } catch (const PeekSink::Enough&) {
  } catch (const E_RAISE&) {
    peek.data.clear();  // reported when the member is extracted below
  }
  archive.Seek(0, soBeginning);
  const std::string name = GzipMemberName(nullptr);
  if (vro::IsTarStreamStart(peek.data) && WantsNestedTar(name)) {
    // The LZW decoder pushes its output, so the tar goes through a temporary file.
    TempFile temp{vro::TempNameIn(TempDir())};
    try {
      TFileStream32 out(temp.Path, fmCreate);
      vro::TStreamSource in(archive);
      vro::TStreamSink sink(out);
      vro::UnixDecompress(in, sink);
      out.Seek(0, soBeginning);
      vro::TStreamSource tar(out);
      ExtractTarStream(tar);
    } catch (const E_RAISE& e) {
      ReportError(e.ECode, e.Detail, ArchiveFile());
      return;
    }
    if (OnChangeArchive) OnChangeArchive(*this, ArchiveFile(), atTar);
    return;
  }
  TMemberInfo m;
  m.Name = name;
  m.PackedSize = static_cast<uint64_t>(ArchiveSize);
  m.SizeKnown = false;
  m.CrcBits = 0;  // .Z stores no check value
  m.Date = vro::FileModifiedDate(ArchiveFile());
  m.Attr = 0x20;
  ProcessMember(m, [&](vro::ByteSink& out) {
    vro::TStreamSource in(archive);
    vro::UnixDecompress(in, out);
  });
}
