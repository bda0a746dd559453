#include "engine/uu/vroUU.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/vroFileOps.h"
#include "engine/core/vroStreams.h"

namespace {

// Swallows the body of a file the driver did not decode, so the search for the next
// "begin" line starts after it.
class NullSink final : public vro::ByteSink {
 public:
  void Write(const uint8_t*, size_t) override {}
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Counts up the digits of s[from, to) in place; false when they are not all digits or none.
bool CountUp(std::string& s, size_t from, size_t to) {
  size_t first = to;
  while (first > from && IsDigit(s[first - 1])) --first;
  if (first == to) return false;
  size_t i = to;
  while (i > first) {
    --i;
    if (s[i] != '9') {
      ++s[i];
      return true;
    }
    s[i] = '0';
  }
  s.insert(first, "1");  // 99 -> 100
  return true;
}

}  // namespace

std::string vro::UUNextVolumeName(const std::string& current, TNextVolumeName how, int startNum, int index,
                                  bool longNames) {
  const size_t sep = current.find_last_of("/\\");
  const size_t nameAt = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = current.rfind('.');
  if (dot == std::string::npos || dot < nameAt) dot = current.size();
  std::string s = current;
  const int number = std::clamp(startNum, 0, 10) + index;
  char digits[16];
  if (how == nvChangeExt) {
    if (dot < s.size() && CountUp(s, dot + 1, s.size())) return s;
    std::snprintf(digits, sizeof digits, "%03d", number);
    return s.substr(0, dot) + "." + digits;
  }
  if (CountUp(s, nameAt, dot)) return s;
  std::snprintf(digits, sizeof digits, "%d", number);
  std::string base = s.substr(nameAt, dot - nameAt);
  const size_t room = 8 > std::strlen(digits) ? 8 - std::strlen(digits) : 0;
  if (!longNames && base.size() > room) base.resize(room);
  return s.substr(0, nameAt) + base + digits + s.substr(dot);
}

void TUUDecode::ExtractMembers(TStream32* archive) {
  vro::TStreamSource src(*archive);
  vro::UUDecoder dec(src, Algorithm, MaxHeaderLines);
  dec.OnReport = [this](int32_t code, const std::string& detail) { ReportError(code, detail, ArchiveFile()); };
  // The volumes of a set stay open: the search for further files goes on in the last one.
  std::vector<std::unique_ptr<TFileStream32>> volumes;
  std::vector<std::unique_ptr<vro::TStreamSource>> sources;
  std::string current = ArchiveFile();
  int index = 0;
  auto following = [&](vro::ByteSink& out) {
    while (!dec.Finished()) {
      if (Cancel()) throw E_RAISE(E_CANCELED);
      if (++index >= vro::kMaxVolumes) FatalError(25251);  // "Maximum volumes 999"
      std::string name = vro::UUNextVolumeName(current, NextVolumeName, VolumeStartNum, index, VolumeLongFilenames);
      if (!RequiredEvent(static_cast<bool>(OnNextVolume), "OnNextVolume"))
        throw E_RAISE(E_UNEXPECTEDEOF, dec.Current().Name);
      bool cancel = false;
      OnNextVolume(*this, name, index + 1, vro::FileExists(name), cancel);
      if (cancel) throw E_RAISE(E_CANCELED);
      volumes.push_back(std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite));
      sources.push_back(std::make_unique<vro::TStreamSource>(*volumes.back()));
      VolumeName = current = name;
      dec.Continue(*sources.back(), out);
    }
  };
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
          following(out);
        });
      }
      if (!decoded) {
        NullSink skip;
        dec.Decode(skip);
        if (!dec.Finished()) break;  // the rest of the set lies in volumes nobody asked for
      }
    }
  } catch (const E_RAISE& e) {
    ReportError(e.ECode, e.Detail, ArchiveFile());
  }
  if (!found) ReportError(25266, {}, ArchiveFile());  // "Nothing to decode"
}
