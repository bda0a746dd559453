// vireo: lists, tests, extracts and changes archives from the command line through the
// plug-in's compressed-file object (the same object Explorer drives through COM).
//
// Exit status: 0 when everything asked succeeded, 1 when some member failed (CRC, password,
// unsupported method, refused path), 2 for a fatal error (not an archive, cannot open, usage).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "Plugins/Vireo/VireoCompressedFile.h"
#include "Plugins/Vireo/VireoPlugin.h"
#include "Plugins/Vireo/VireoText.h"
#include "cli/ConsoleWindows.h"
#include "cli/JsonWriter.h"
#include "common/FileSystem.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroError.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/core/vroStreams.h"

namespace {

constexpr int kOk = 0, kMemberFailed = 1, kFatal = 2, kPassword = 3, kUsage = 64;
constexpr char kExitCodes[] =
    "Exit status: 0 everything asked was done; 1 some members failed or were left out (each is\n"
    "named); 2 fatal error (no archive, not an archive, cannot write); 3 a password was wrong\n"
    "or missing for an encrypted member; 64 bad usage.";
constexpr char kVersion[] = "vireo 0.2.0";
constexpr char kNotAnArchive[] = "not an archive (or one too damaged to be recognised)";

using cli::SlashName;

std::string BackslashName(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

std::string IsoDate(double dt) {
  const auto p = vro::DecodeDateTime(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

// The first line of a password file, without its line end.
bool PasswordFromFile(const std::string& path, std::string& password) {
  std::string text;
  if (!plat::LoadFileBytes(path, text)) return false;
  password = text.substr(0, text.find_first_of("\r\n"));
  return true;
}

// The archive type in plain words.
const char* TypeName(TArcType t) {
  switch (t) {
    case atZip: return "zip";
    case atZipExe: return "zip self-extractor";
    case atZipDS: return "zip on spanned disks";
    case atZipMV: return "split zip";
    case atJar: return "jar";
    case atJarExe: return "jar self-extractor";
    case atLha: case atLzh: return "lzh";
    case atLhaExe: case atLzhExe: return "lzh self-extractor";
    case atTar: return "tar";
    case atTarGZip: return "tar.gz";
    case atGZip: return "gzip";
    case atUUE: return "uuencoded";
    case atB64: return "base64";
    case atArj: return "arj";
    case atArjExe: return "arj self-extractor";
    case atArc: return "arc";
    case atArcExe: return "arc self-extractor";
    case atPak: return "pak";
    case atPakExe: return "pak self-extractor";
    case atZoo: return "zoo";
    case atBh: return "bh";
    case atBhExe: return "bh self-extractor";
    case atCab: return "cab";
    case atCabExe: return "cab self-extractor";
    case atRar: return "rar";
    case atRarExe: return "rar self-extractor";
    case atAce: return "ace";
    case atAceExe: return "ace self-extractor";
    case atHA: return "ha";
    case atMsGZ: return "ms-gz";
    default: return "unknown";
  }
}

// Formats people meet that vireo does not read, by their leading bytes: named, so that "a
// format vireo does not read" is told apart from "not an archive".
const char* ForeignFormat(vro::FileAccess& file) {
  static const struct {
    std::string_view Magic;
    const char* Name;
  } kForeign[] = {{{"7z\xBC\xAF\x27\x1C", 6}, "7z"}, {{"\xFD" "7zXZ\0", 6}, "xz"},
                  {"BZh", "bzip2"}, {"\x28\xB5\x2F\xFD", "zstd"}, {"LZIP", "lzip"},
                  {{"\x89LZO\0", 5}, "lzop"}, {"MSWIM\0", "wim"}, {{"!<arch>\n", 8}, "ar"},
                  {"\xED\xAB\xEE\xDB", "rpm"}, {"xar!", "xar"}};
  char head[8] = {};
  const size_t n = file.ReadAt(0, head, sizeof head);
  for (const auto& k : kForeign)
    if (n >= k.Magic.size() && std::string_view(head, k.Magic.size()) == k.Magic) return k.Name;
  return nullptr;
}

// Why `path` cannot be opened as an archive at all, in plain words; empty when it can be
// tried.
std::string ArchiveProblem(const std::string& path) {
  plat::FileInfo info;
  if (!plat::GetFileInfo(path, info)) return "no such file";
  if (info.IsDirectory()) return "is a folder, not an archive";
  vro::FileAccess file;
  errno = 0;
  if (!file.Open(path)) return errno ? std::strerror(errno) : "cannot be read";
  if (const char* foreign = ForeignFormat(file))
    return std::string("a ") + foreign + " file: a format vireo does not read";
  return {};
}

// CR LF lines of a comment as plain "\n" lines, without the last line end.
std::string PlainLines(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r') out += text[i];
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// One compressed-file object made by the plug-in object, as the shell makes it.
class Session {
 public:
  Session(bool quiet, const std::string& password, cli::OverwritePolicy policy, bool verbose = false)
      : windows_(quiet, password, policy, verbose), hasPassword_(!password.empty()) {
    TVireoPlugin* plugin = new TVireoPlugin;
    IBaseCompressedFile* cf = nullptr;
    plat::BStr unused;
    plugin->CreateCompressedFile(unused.get(), &cf);
    plugin->Release();
    file_ = static_cast<TVireoCompressedFile*>(cf);
    file_->SetCacheFile({});  // one open per run: a cache would only cost a write
    file_->SetWindows(&windows_);
  }
  ~Session() {
    if (file_) {
      file_->CloseArchive();
      file_->Release();
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  IBaseCompressedFile& Com() { return *file_; }
  TVireoCompressedFile& Object() { return *file_; }

  // Prints the last operation's failures, one line each; returns the exit status.
  int Report(const std::string& archive) const {
    const TVireoReport& r = file_->LastReport();
    std::string last;  // a member asked for again and again is named once
    for (const TVireoFailure& f : r.Failures) {
      std::string line = "vireo: " + archive;
      if (!f.Member.empty()) line += ": " + SlashName(f.Member);
      line += ": " + Reason(f);
      if (line == last) continue;
      std::fprintf(stderr, "%s\n", cli::Visible(line).c_str());
      last = line;
    }
    if (r.Fatal) return kFatal;
    const bool password = std::any_of(r.Failures.begin(), r.Failures.end(), IsPasswordFailure);
    if (password) return kPassword;
    return (r.Failures.empty() && r.FailedMembers == 0) ? kOk : kMemberFailed;
  }

  static bool IsPasswordFailure(const TVireoFailure& f) {
    return f.Code == E_BADPASSWORD || f.Code == E_PASSWORDFAILED || f.Code == E_NOPASSWORD;
  }

  // A failure in plain words: with no password given, a password failure means one is
  // needed (no terminal to ask, or nothing typed).
  std::string Reason(const TVireoFailure& f) const {
    if (f.Code == E_UNKNOWNTYPE && f.Member.empty()) return kNotAnArchive;
    if (IsPasswordFailure(f) && !hasPassword_)
      return "password required (give it with -p, --password-file or VIREO_PASSWORD)";
    return f.Text;
  }

  // Lists the archive into `sink` (nothing reaches it when the archive cannot be read at
  // all), then runs `finish` and prints the failures after what was listed. Returns the
  // exit status.
  int List(const std::string& archive, const TVireoCompressedFile::TListingSink& sink,
           const std::function<void()>& finish) {
    if (const std::string problem = ArchiveProblem(archive); !problem.empty()) {
      std::fprintf(stderr, "vireo: %s: %s\n", cli::Visible(archive).c_str(), problem.c_str());
      return kFatal;
    }
    plat::BStr name(archive);  // the name as OpenArchive would receive it
    file_->ListArchive(name.str(), sink);
    finish();
    std::fflush(stdout);
    return Report(archive);
  }

  // Opens the archive; a non-zero status when it cannot be read at all.
  int Open(const std::string& archive) {
    if (const std::string problem = ArchiveProblem(archive); !problem.empty()) {
      std::fprintf(stderr, "vireo: %s: %s\n", cli::Visible(archive).c_str(), problem.c_str());
      return kFatal;
    }
    plat::BStr name(archive);
    Com().OpenArchive(name.get());
    const int rc = Report(archive);
    return rc;
  }

 private:
  cli::ConsoleWindows windows_;
  bool hasPassword_;
  TVireoCompressedFile* file_ = nullptr;
};

std::string Getter(IBaseCompressedFile& cf, int32_t (STDMETHODCALLTYPE IBaseCompressedFile::*get)(int32_t, BSTR*),
                   int32_t i) {
  plat::BStr s;
  (cf.*get)(i, s.out());
  return s.str();
}

// Right-aligned in `width` columns (longer values are kept whole), or zero-padded.
void AppendNumber(std::string& out, uint64_t v, size_t width, char pad = ' ', int base = 10) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  const size_t n = static_cast<size_t>(r.ptr - buf);
  if (n < width) out.append(width - n, pad);
  out.append(buf, n);
}

// "YYYY-MM-DD" + `sep` + "hh:mm", zero-padded.
void AppendDateAndTime(std::string& out, const vro::DateParts& d, char sep) {
  AppendNumber(out, static_cast<uint64_t>(d.Year), 4, '0');
  out += '-';
  AppendNumber(out, static_cast<uint64_t>(d.Month), 2, '0');
  out += '-';
  AppendNumber(out, static_cast<uint64_t>(d.Day), 2, '0');
  out += sep;
  AppendNumber(out, static_cast<uint64_t>(d.Hour), 2, '0');
  out += ':';
  AppendNumber(out, static_cast<uint64_t>(d.Minute), 2, '0');
}

// IsoDate's text, without printf.
void AppendIsoDate(std::string& out, double dt) {
  const auto d = vro::DecodeDateTime(dt);
  if (d.Year < 0 || d.Month < 0 || d.Day < 0 || d.Hour < 0 || d.Minute < 0 || d.Second < 0) {
    out += IsoDate(dt);  // printf's minus signs
    return;
  }
  AppendDateAndTime(out, d, 'T');
  out += ':';
  AppendNumber(out, static_cast<uint64_t>(d.Second), 2, '0');
}

void AppendField(std::string& out, std::string_view text, size_t width) {
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), ' ');
}

// One row of the table. Formatted by hand: on an archive of 100,000 members printf's
// parsing costs as much as reading the archive.
void AppendRow(std::string& out, const TFile& rec) {
  AppendNumber(out, rec.UncompressedSize, 8);
  out += "  ";
  AppendField(out, rec.Method, 8);
  out += "  ";
  AppendNumber(out, rec.CompressedSize, 8);
  out += "  ";
  if (rec.Ratio.size() < 4) out.append(4 - rec.Ratio.size(), ' ');
  out += rec.Ratio;
  out += "  ";
  AppendDateAndTime(out, vro::DecodeDateTime(rec.Date), ' ');
  out += "  ";
  AppendNumber(out, std::strtoull(rec.Crc.c_str(), nullptr, 10), 8, '0', 16);
  out += "  ";
  out += cli::ShownName(rec.FileName);
  out += '\n';
}

// A text as the contract's getters hand it out: a BSTR ends at its first NUL. (Text that is
// not UTF-8 comes back with U+FFFD for each bad byte; the JSON writer does the same.)
std::string_view GetterText(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string AttributeLetters(uint16_t a) {
  std::string s;
  if (a & 0x20) s += 'A';
  if (a & 0x01) s += 'R';
  if (a & 0x02) s += 'H';
  if (a & 0x04) s += 'S';
  return s;
}

// The records as the getters describe them, written as they are listed: the document is
// never held whole, whatever the member count.
int ListJson(Session& s, const std::string& archive) {
  TVireoCompressedFile& cf = s.Object();
  cli::JsonWriter w(stdout);
  bool started = false;
  std::string text, crc, date;  // reused from member to member
  TVireoCompressedFile::TListingSink sink;
  sink.Start = [&] {
    started = true;
    w.BeginObject();
    w.Key("archive");
    w.String(archive);
    w.Key("type");
    w.String(TypeName(cf.ArcType()));
    w.Key("comment");
    w.String(PlainLines(std::string(GetterText(cf.CommentOf(nullptr)))));
    w.Key("members");
    w.BeginArray();
  };
  sink.Member = [&](const TFile& rec) {
    text = GetterText(rec.FileName);
    const bool dir = !text.empty() && text.back() == '\\';
    std::replace(text.begin(), text.end(), '\\', '/');
    w.BeginObject();
    w.Key("name");
    w.String(text);
    w.Key("size");
    w.Unsigned(rec.UncompressedSize);  // 64-bit: the contract's getters stop at 4 GiB
    w.Key("packed");
    w.Unsigned(rec.CompressedSize);
    w.Key("crc32");
    crc.clear();
    AppendNumber(crc, std::strtoul(rec.Crc.c_str(), nullptr, 10), 8, '0', 16);
    w.String(crc);
    w.Key("mtime");
    date.clear();
    AppendIsoDate(date, rec.Date);
    w.String(date);
    w.Key("method");
    w.String(GetterText(rec.Method));
    w.Key("ratio");
    w.Int(std::atoi(rec.Ratio.c_str()));
    w.Key("attributes");
    w.String(AttributeLetters(rec.Attributes));
    w.Key("is_dir");
    w.Bool(dir);
    w.Key("encrypted");
    w.Bool(rec.Encrypted);
    w.Key("comment");
    const std::string comment = cf.CommentOf(&rec.FileName);
    w.String(comment.empty() ? std::string() : PlainLines(std::string(GetterText(comment))));
    w.EndObject();
  };
  return s.List(archive, sink, [&] {
    if (!started) return;
    w.EndArray();  // a listing cut short still ends as a whole document
    w.EndObject();
    w.EndDocument();
  });
}

// The table reads the records as they are listed (sizes beyond the getters' 32 bits).
int ListTable(Session& s, const std::string& archive) {
  uint64_t total = 0, packed = 0;
  int files = 0;  // folders are rows, not files
  bool started = false;
  std::string out;
  TVireoCompressedFile::TListingSink sink;
  sink.Start = [&] {
    started = true;
    std::printf("Archive:  %s  (%s)\n", cli::Visible(archive).c_str(), TypeName(s.Object().ArcType()));
    std::printf(" Length   Method        Size  Cmpr       Date     Time   CRC-32   Name\n");
    std::printf("--------  --------  --------  ----  ---------- -----  --------  ----\n");
  };
  sink.Member = [&](const TFile& rec) {
    if (rec.FileName.empty() || rec.FileName.back() != '\\') ++files;
    AppendRow(out, rec);
    if (out.size() >= (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
    total += rec.UncompressedSize;
    packed += rec.CompressedSize;
  };
  return s.List(archive, sink, [&] {
    if (!started) return;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::printf("--------            --------  ----                              -------\n");
    std::printf("%8llu            %8llu  %3u%%                              %d files\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(packed),
                vro::CompressionRatio(total, packed), files);
  });
}

int List(const std::string& archive, bool json) {
  Session s(true, {}, cli::OverwritePolicy::Never);
  return json ? ListJson(s, archive) : ListTable(s, archive);
}

struct ExtractOptions {
  std::string archive, dest = ".", password;
  std::vector<std::string> members, exclude;
  bool overwrite = false, never = false, quiet = false, verbose = false, junkPaths = false, toStdout = false;
};

// Standard output as the engine's output stream (binary; written in order, never sought).
class StdoutStream final : public TStream32 {
 public:
  StdoutStream() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  }

 protected:
  int64_t DoRead(void*, int64_t) override { return 0; }
  int64_t DoWrite(const void* buf, int64_t count) override {
    if (std::fwrite(buf, 1, static_cast<size_t>(count), stdout) != static_cast<size_t>(count))
      throw E_RAISE(25136);  // "Error writing to file"
    written_ += count;
    return count;
  }
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override {
    if (offset == 0 && origin != soBeginning) return written_;
    throw E_RAISE(25293);  // "Seek error"
  }

 private:
  int64_t written_ = 0;
};

// The masks of --exclude in the engine's form ("\" separators).
std::vector<std::string> Masks(const std::vector<std::string>& given) {
  std::vector<std::string> masks;
  for (const std::string& m : given) masks.push_back(BackslashName(m));
  return masks;
}

std::string CrLfList(const std::vector<std::string>& names) {
  if (names.empty()) return "*";
  std::string list;
  for (const std::string& n : names) list += BackslashName(n) + "\r\n";
  return list;
}

int Extract(const ExtractOptions& o) {
  const auto policy = o.overwrite ? cli::OverwritePolicy::Always
                                  : (o.never ? cli::OverwritePolicy::Never : cli::OverwritePolicy::Ask);
  if (plat::FileInfo info; plat::GetFileInfo(o.dest, info) && !info.IsDirectory()) {
    std::fprintf(stderr, "vireo: %s: the destination is a file, not a folder\n", cli::Visible(o.dest).c_str());
    return kFatal;
  }
  Session s(o.quiet || o.toStdout, o.password, policy, o.verbose);
  if (const int rc = s.Open(o.archive); rc == kFatal) return rc;
  s.Object().SetExtractOptions(Masks(o.exclude), o.junkPaths);
  if (o.toStdout) {
    StdoutStream out;
    s.Object().ExtractToStream(CrLfList(o.members), out);
    std::fflush(stdout);
    const int rc = s.Report(o.archive);
    const TVireoReport& r = s.Object().LastReport();
    if (!o.members.empty() && r.Processed == 0 && rc == kOk) {
      std::fprintf(stderr, "vireo: %s: no member matches\n", o.archive.c_str());
      return kMemberFailed;
    }
    return rc;
  }
  plat::BStr fileSpec(CrLfList(o.members)), dest(std::filesystem::absolute(o.dest).string());
  s.Com().Extract(fileSpec.get(), dest.get(), 1, o.overwrite ? plat::kOverwriteAlways : plat::kOverwriteAsk);
  int rc = s.Report(o.archive);
  const TVireoReport& r = s.Object().LastReport();
  if (!o.quiet) std::fprintf(stderr, "%d file(s) extracted\n", r.PassedFiles);
  // Work asked for and not done is never a success: files left because they exist (unless
  // -n asked for that), and patterns that matched nothing.
  if (r.Skipped > 0) {
    if (!o.never || !o.quiet)
      std::fprintf(stderr, "vireo: %s: %d file(s) not extracted: they exist (-o replaces them)\n",
                   o.archive.c_str(), r.Skipped);
    if (!o.never) rc = std::max(rc, kMemberFailed);
  } else if (!o.members.empty() && r.Processed == 0 && r.Failures.empty() && rc == kOk) {
    std::fprintf(stderr, "vireo: %s: no member matches\n", o.archive.c_str());
    rc = kMemberFailed;
  }
  return rc;
}

int Test(const ExtractOptions& o) {
  Session s(o.quiet, o.password, cli::OverwritePolicy::Never);
  if (const int rc = s.Open(o.archive); rc == kFatal) return rc;
  s.Object().SetExtractOptions(Masks(o.exclude), false);
  plat::BStr all("*");
  s.Com().TestArchive(all.get());
  const int rc = s.Report(o.archive);
  if (!o.quiet) std::fprintf(stderr, "%d file(s) tested\n", s.Object().LastReport().PassedFiles);
  return rc;
}

struct CommentOptions {
  std::string archive, member, text;
  bool set = false;
};

int Comment(const CommentOptions& o) {
  Session s(true, {}, cli::OverwritePolicy::Never);
  if (const int rc = s.Open(o.archive); rc == kFatal) return rc;
  int32_t index = -1;
  if (!o.member.empty()) {
    const std::string want = BackslashName(o.member);
    for (int32_t i = 0; i < s.Com().GetCount() && index < 0; ++i)
      if (Getter(s.Com(), &IBaseCompressedFile::GetFileName, i) == want) index = i;
    if (index < 0) {
      std::fprintf(stderr, "vireo: %s: %s: no such member\n", o.archive.c_str(), o.member.c_str());
      return o.set ? kFatal : kMemberFailed;
    }
  }
  if (o.set) {
    plat::BStr text(o.text);
    s.Com().SetComment(index, text.get());
    return s.Report(o.archive);
  }
  plat::BStr text;
  s.Com().GetComment(index, text.out());
  const std::string plain = PlainLines(text.str());
  if (!plain.empty()) std::printf("%s\n", plain.c_str());
  return s.Report(o.archive);
}

struct AddOptions {
  std::string archive, password, to;
  std::vector<std::string> paths;
  bool quiet = false, verbose = false;
};

// A plain ".gz" holds one file and its writer makes one gzip file per source beside it: that
// is no "add to this archive", so the tool leaves it to gzip.
bool SingleFileGzip(const std::string& archive) {
  std::string n = archive;
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&n](const std::string& e) { return n.size() >= e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0; };
  return (ends(".gz") || ends(".gzip")) && !ends(".tar.gz");
}

int Add(const AddOptions& o) {
  if (SingleFileGzip(o.archive)) {
    std::fprintf(stderr, "vireo: %s: adding writes zip, jar, lzh, lha, tar, tar.gz and bh archives\n",
                 o.archive.c_str());
    return kFatal;
  }
  Session s(o.quiet, o.password, cli::OverwritePolicy::Never, o.verbose);
  const std::string archive = std::filesystem::absolute(o.archive).string();
  std::error_code ec;
  if (std::filesystem::file_size(archive, ec) > 0 && !ec) {
    if (const int rc = s.Open(archive); rc == kFatal) return rc;
  } else {
    plat::BStr name(archive);
    s.Com().OpenArchive(name.get());  // remembers the name: the add creates the archive
  }
  std::string list;
  auto item = [&list](const std::string& path) {
    if (!list.empty()) list += ';';
    list += path;
  };
  for (const std::string& p : o.paths) {
    const std::filesystem::path full = std::filesystem::absolute(p);
    // "." (or "dir/.") adds what the folder holds, as zip and tar do, not the folder itself.
    std::vector<plat::FileInfo> entries;
    if (full.filename() == "." && plat::ListFolder(full.parent_path().string(), entries)) {
      for (const plat::FileInfo& e : entries) {
        const std::string path = plat::JoinPath(full.parent_path().string(), e.Name);
        if (!plat::PathNamesEqual(path, archive)) item(path);  // the archive leaves itself out
      }
      continue;
    }
    item(full.lexically_normal().string());
  }
  plat::BStr items(list), to(BackslashName(o.to)), password(o.password);
  s.Com().AddItems(items.get(), to.get(), password.get());
  const int rc = s.Report(o.archive);
  if (!o.quiet) std::fprintf(stderr, "%d file(s) added\n", s.Object().LastReport().Processed);
  return rc;
}

int Delete(const std::string& archive, const std::vector<std::string>& members) {
  Session s(true, {}, cli::OverwritePolicy::Never);
  if (const int rc = s.Open(archive); rc == kFatal) return rc;
  std::string list;
  for (const std::string& m : members) list += BackslashName(m) + "\r\n";
  plat::BStr fileSpec(list);
  s.Com().DeleteFiles(fileSpec.get());
  return s.Report(archive);
}

int Create(const std::string& archive) {
  Session s(true, {}, cli::OverwritePolicy::Never);
  if (std::filesystem::exists(archive)) {
    std::fprintf(stderr, "vireo: %s: already exists\n", archive.c_str());
    return kFatal;
  }
  // Zip, jar and cab have templates; tar, tar.gz and LHA an empty form the writer makes. For
  // any other name the plug-in would leave an empty file that is no archive yet (Explorer's
  // "New" fills it on the first drop).
  if (BlankArchive(archive).empty()) {
    const std::unique_ptr<TCustomCClass> writer = CreateCompressor(archive, atNA);
    const std::string empty = writer ? writer->EmptyArchive() : std::string();
    if (!empty.empty()) {
      if (plat::SaveBytesToFile(archive, empty)) return kOk;
      std::fprintf(stderr, "vireo: %s: cannot write\n", archive.c_str());
    } else if (writer) {
      std::fprintf(stderr, "vireo: %s: no empty archive of this type can be made; "
                   "\"vireo add\" makes one with its first files\n", archive.c_str());
    } else {
      std::fprintf(stderr, "vireo: %s: not a type vireo writes (zip, jar, lzh, lha, tar, tar.gz, bh)\n",
                   archive.c_str());
    }
    return kFatal;
  }
  plat::BStr name(archive);
  s.Com().CreateArchive(name.get(), 0);
  return s.Report(archive);
}

int Sfx(const std::string& archive, const std::string& exe, const std::string& stubDir) {
  Session s(true, {}, cli::OverwritePolicy::Ask);
  if (!stubDir.empty()) s.Object().SetSfxStubDir(stubDir);
  plat::BStr a(archive), e(exe);
  s.Com().MakeSelfExtractor(a.get(), e.get());
  return s.Report(archive);
}

int Rename(const std::string& archive, const std::string& from, const std::string& to) {
  Session s(true, {}, cli::OverwritePolicy::Never);
  if (const int rc = s.Open(archive); rc == kFatal) return rc;
  plat::BStr a(BackslashName(from)), b(to);
  s.Com().RenameFile(a.get(), b.get());
  return s.Report(archive);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vireo: list, test, extract and change archives", "vireo"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  app.footer(kExitCodes);

  std::string archive;
  bool json = false;
  auto* list = app.add_subcommand("list", "list the members of an archive");
  list->add_flag("--json", json, "one JSON object");
  list->add_option("ARCHIVE", archive)->required();

  ExtractOptions ex;
  auto* extract = app.add_subcommand("extract", "extract members (all by default)");
  extract->add_flag("-o,--overwrite", ex.overwrite, "overwrite existing files without asking");
  extract->add_flag("-n,--never-overwrite", ex.never, "never overwrite existing files");
  std::string exFile, teFile, adFile;
  extract->add_option("-p,--password", ex.password, "password of encrypted members");
  extract->add_option("--password-file", exFile, "read the password from the first line of FILE");
  extract->add_option("-d,--dest", ex.dest, "destination folder (default: current folder)");
  extract->add_flag("-q,--quiet", ex.quiet, "no progress");
  extract->add_flag("-v,--verbose", ex.verbose, "name each member as it is extracted");
  extract->add_option("-x,--exclude", ex.exclude, "leave out members matching MASK (repeatable)")
      ->allow_extra_args(false);
  extract->add_flag("-j,--junk-paths", ex.junkPaths, "write every file into the destination itself");
  extract->add_flag("-c,--stdout", ex.toStdout, "write the members' content to standard output");
  extract->add_option("ARCHIVE", ex.archive)->required();
  extract->add_option("MEMBER", ex.members, "members, folders (name/) or masks");

  ExtractOptions te;
  auto* test = app.add_subcommand("test", "test every member");
  test->add_option("-p,--password", te.password, "password of encrypted members");
  test->add_option("--password-file", teFile, "read the password from the first line of FILE");
  test->add_flag("-q,--quiet", te.quiet, "no progress");
  test->add_option("-x,--exclude", te.exclude, "leave out members matching MASK (repeatable)")
      ->allow_extra_args(false);
  test->add_option("ARCHIVE", te.archive)->required();

  CommentOptions co;
  auto* comment = app.add_subcommand("comment", "show or set the archive's or a member's comment");
  comment->add_option("--set", co.text, "store TEXT as the comment (\"\" clears it)");
  comment->add_option("ARCHIVE", co.archive)->required();
  comment->add_option("MEMBER", co.member, "member (default: the archive comment)");

  AddOptions ad;
  auto* add = app.add_subcommand(
      "add", "add files and folders (a missing archive is created by its extension)");
  add->add_flag("-q,--quiet", ad.quiet, "no progress");
  add->add_flag("-v,--verbose", ad.verbose, "name each file as it is added");
  add->add_option("-p,--password", ad.password, "encrypt the new members (zip, jar)");
  add->add_option("--password-file", adFile, "read the password from the first line of FILE");
  add->add_option("--to", ad.to, "folder inside the archive to add to");
  add->add_option("ARCHIVE", ad.archive)->required();
  add->add_option("PATH", ad.paths, "files and folders")->required();

  std::string deleteArchive;
  std::vector<std::string> deleteMembers;
  auto* del = app.add_subcommand("delete", "delete members by their exact names (folder/ with its content)");
  del->add_option("ARCHIVE", deleteArchive)->required();
  del->add_option("MEMBER", deleteMembers)->required();

  std::string createArchive;
  auto* create = app.add_subcommand("create", "create an empty archive of the name's type");
  create->add_option("ARCHIVE", createArchive)->required();

  std::string sfxArchive, sfxExe, stubDir;
  auto* sfx = app.add_subcommand("sfx", "build a self-extracting program from an archive");
  sfx->add_option("--stub-dir", stubDir, "folder of the vro_*.SFX stubs (default: beside vireo)");
  sfx->add_option("ARCHIVE", sfxArchive)->required();
  sfx->add_option("EXE", sfxExe)->required();

  std::string renameArchive, renameOld, renameNew;
  auto* rename = app.add_subcommand("rename", "rename a member, or a folder (OLD ends with /)");
  rename->add_option("ARCHIVE", renameArchive)->required();
  rename->add_option("OLD", renameOld)->required();
  rename->add_option("NEW", renameNew, "the new name alone, without a folder")->required();

  std::string helpFor;
  auto* help = app.add_subcommand("help", "show the commands, or one command's options");
  help->add_option("COMMAND", helpFor);

  // The whole tool's help, also when "help" (a subcommand) was the one parsed.
  auto mainHelp = [&app] { return app.get_formatter()->make_help(&app, "vireo", CLI::AppFormatMode::Normal); };
  if (argc == 1) {
    std::printf("%s", mainHelp().c_str());
    return kOk;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kUsage;
  }
  if (help->parsed()) {
    if (helpFor.empty()) {
      std::printf("%s", mainHelp().c_str());
      return kOk;
    }
    for (CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == helpFor) {
        std::printf("%s", sub->help().c_str());
        return kOk;
      }
    std::fprintf(stderr, "vireo: no command \"%s\"\n", helpFor.c_str());
    return kUsage;
  }
  // A password for scripts without putting it on the command line, where other users of the
  // machine can read it: a file's first line, or VIREO_PASSWORD.
  for (auto [password, file] : {std::pair{&ex.password, &exFile}, {&te.password, &teFile}, {&ad.password, &adFile}}) {
    if (!password->empty()) continue;
    if (!file->empty() && !PasswordFromFile(*file, *password)) {
      std::fprintf(stderr, "vireo: %s: the password file cannot be read\n", cli::Visible(*file).c_str());
      return kFatal;
    }
    if (file->empty())
      if (const char* env = std::getenv("VIREO_PASSWORD")) *password = env;
  }
  try {
    if (list->parsed()) return List(archive, json);
    if (extract->parsed()) return Extract(ex);
    if (test->parsed()) return Test(te);
    if (comment->parsed()) {
      co.set = comment->count("--set") > 0;
      return Comment(co);
    }
    if (add->parsed()) return Add(ad);
    if (del->parsed()) return Delete(deleteArchive, deleteMembers);
    if (create->parsed()) return Create(createArchive);
    if (sfx->parsed()) return Sfx(sfxArchive, sfxExe, stubDir);
    if (rename->parsed()) return Rename(renameArchive, renameOld, renameNew);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vireo: %s\n", e.what());
    return kFatal;
  }
  return kFatal;
}
