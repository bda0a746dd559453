/*
 * Reads and writes the listing cache as CRLF-separated lines: four header lines (archive name,
 * last-write time, writing thread, member count), then ten lines per member. It also converts a
 * file's modification time to a TDateTime for the freshness check. Load accepts the cache only
 * when the name, thread and time match exactly and every number parses. Past the name check, any
 * mismatch deletes the file.
 */
#include "Plugins/Vireo/VireoListing.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/FileSystem.h"
#include "common/Platform.h"
#include "engine/core/vroDates.h"

namespace {

// The ten per-member lines come in the order Save writes them and ParseMember reads them: name,
// image index, type, compressed size, uncompressed size, date, attributes, method, ratio, crc.
constexpr int kLinesPerMember = 10;

std::string Real(double v) {
  char b[40];
  // Seventeen significant digits make the text read back to the identical double, so Load can
  // compare the stored time with != and no tolerance.
  std::snprintf(b, sizeof b, "%.17g", v);  // reads back to the same double
  return b;
}

bool ParseReal(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The whole string must be consumed: "12x" fails, and so does an empty line.
  return !s.empty() && end == s.c_str() + s.size();
}

template <class T>
bool ParseInt(const std::string& s, T& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Save ends lines with "\r\n"; stripping the '\r' here gives back exactly what was written.
    // Empty lines are kept, so "a\r\n\r\n" yields {"a", ""} and an empty Ratio still takes its
    // slot.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool FitsOnALine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// The caller must guarantee that lines at..at+9 exist; Load checks the line count before calling.
bool ParseMember(const std::vector<std::string>& l, size_t at, TFile& f) {
  f.FileName = l[at];
  f.FileType = l[at + 2];
  f.Method = l[at + 7];
  f.Ratio = l[at + 8];
  f.Crc = l[at + 9];
  return ParseInt(l[at + 1], f.ImageIndex) && ParseInt(l[at + 3], f.CompressedSize) &&
         ParseInt(l[at + 4], f.UncompressedSize) && ParseReal(l[at + 5], f.Date) &&
         ParseInt(l[at + 6], f.Attributes);
}

}  // namespace

std::string TListingCache::DefaultPath() {
  const std::string module = plat::ModuleFilePath();
  if (module.empty()) return {};
  return std::filesystem::path(module).replace_extension(".ini").string();
}

TListingCache::Lookup TListingCache::Load(const std::string& archive, double lastWrite,
                                          uint32_t thread, TListing& out) const {
  std::string text;
  if (path_.empty() || !plat::LoadFileBytes(path_, text)) return Lookup::Miss;
  const auto l = SplitLines(text);
  // A cache for another archive is left on disk and simply misses.
  if (l.size() < 4 || l[0] != archive) return Lookup::Miss;
  uint32_t writer = 0;
  if (!ParseInt(l[2], writer) || writer != thread) {
    Delete();
    return Lookup::OtherThread;
  }
  double stored = 0;
  size_t count = 0;
  // A different last-write time means another program changed the archive since.
  if (!ParseReal(l[1], stored) || stored != lastWrite || !ParseInt(l[3], count) ||
      l.size() < 4 + count * kLinesPerMember) {
    Delete();
    return Lookup::Miss;
  }
  TListing listing(count);
  for (size_t i = 0; i < count; ++i)
    if (!ParseMember(l, 4 + i * kLinesPerMember, listing[i])) {
      Delete();
      return Lookup::Miss;
    }
  out = std::move(listing);
  return Lookup::Loaded;
}

bool TListingCache::Save(const std::string& archive, double lastWrite, uint32_t thread,
                         const TListing& listing) const {
  if (path_.empty()) return false;
  if (!FitsOnALine(archive)) {
    Delete();
    return false;
  }
  std::string text;
  // Rough size estimate only, to spare repeated growth.
  text.reserve(64 + listing.size() * 96);
  auto line = [&text](const std::string& s) { text += s, text += "\r\n"; };
  line(archive);
  line(Real(lastWrite));
  line(std::to_string(thread));
  line(std::to_string(listing.size()));
  for (const TFile& f : listing) {
    // A member name with a line break would shift every later line: no cache then.
    if (!FitsOnALine(f.FileName) || !FitsOnALine(f.FileType) || !FitsOnALine(f.Method)) {
      Delete();
      return false;
    }
    line(f.FileName);
    line(std::to_string(f.ImageIndex));
    line(f.FileType);
    line(std::to_string(f.CompressedSize));
    line(std::to_string(f.UncompressedSize));
    line(Real(f.Date));
    line(std::to_string(f.Attributes));
    line(f.Method);
    line(f.Ratio);
    line(f.Crc);
  }
  return plat::SaveBytesToFile(path_, text);
}

void TListingCache::Delete() const {
  if (!path_.empty()) plat::RemoveFile(path_);
}

double FileLastWriteLocal(const std::string& path) {
  std::error_code ec;
  const auto ft = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  using namespace std::chrono;
  const auto sys = file_clock::to_sys(ft);
  const auto ns = duration_cast<nanoseconds>(sys.time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  int64_t frac = ns % 1'000'000'000;
  // Floors toward minus infinity for times before the epoch. For example, ns = -1.5e9 gives secs
  // -1 and frac -5e8, corrected to secs -2 and frac 5e8, which is still -1.5 s.
  if (frac < 0) frac += 1'000'000'000, --secs;
  return vro::UnixToDateTime(secs) + static_cast<double>(frac) / 1e9 / 86400.0;
}
