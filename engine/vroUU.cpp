#include "engine/vroUU.h"

#include "engine/vroStreams.h"
#include "engine/vroTar.h"

namespace {

// Swallows the body of a file the driver did not decode, so the search for the next
// "begin" line starts after it.
class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t) override {}
};

}  // namespace

void TUUDecode::ExtractMembers(TStream32* archive) {
  vro::TStreamSource src(*archive);
  vro::UUDecoder dec(src, Algorithm, MaxHeaderLines);
  dec.OnReport = [this](int32_t code, const std::string& detail) { ReportError(code, detail, ArchiveFile()); };
  vro::UUFileInfo f;
  int32_t found = 0;
  try {
    while (!Cancel() && dec.FindNext(f)) {
      ++found;
      std::string name = f.Name;
      for (char& c : name)
        if (c == '/') c = '\\';
      bool decoded = false;
      if (IsMemberSelected(name)) {
        TMemberInfo m;
        m.Name = name;
        m.PackedSize = static_cast<uint64_t>(ArchiveSize);
        m.SizeKnown = false;
        m.CrcBits = 0;  // the encodings carry no check value
        m.Attr = 0x20;
        m.Date = vro::FileModifiedDate(ArchiveFile());
        ProcessMember(m, [&](vro::ByteSink& out) {
          decoded = true;
          dec.Decode(out);
          if (!dec.Finished()) throw E_RAISE(E_UNEXPECTEDEOF, "multi-volume sets are not read");
        });
      }
      if (!decoded) {
        NullSink skip;
        dec.Decode(skip);
      }
    }
  } catch (const E_RAISE& e) {
    ReportError(e.ECode, e.Detail, ArchiveFile());
  }
  if (!found) ReportError(25266, {}, ArchiveFile());  // "Nothing to decode"
}
