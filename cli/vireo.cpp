// vireo: lists, tests and extracts archives from the command line.
//
// Exit status: 0 when everything asked succeeded, 1 when some member failed (CRC, password,
// unsupported method, refused path), 2 for a fatal error (not an archive, cannot open, usage).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "engine/vroDates.h"
#include "engine/vroFactory.h"
#include "engine/vroVireo.h"

namespace {

constexpr int kOk = 0, kMemberFailed = 1, kFatal = 2;

struct Member {
  vro::TEntry Entry;
};

std::string SlashName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Collects what the engine reports so the tool can name the archive and the member.
class Reporter {
 public:
  explicit Reporter(std::string archive) : archive_(std::move(archive)) {}
  void Attach(TZipCommon& c) {
    c.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended,
                       const std::string&, int32_t code) { Note(file, extended, code); };
  }
  void Note(const std::string& file, const std::string& extended, int32_t code) {
    ++errors_;
    std::string line = "vireo: " + archive_;
    if (!file.empty() && file != archive_) line += ": " + SlashName(file);
    line += ": " + std::string(MessageText(code));
    if (!extended.empty()) line += " (" + extended + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  int Errors() const { return errors_; }

 private:
  std::string archive_;
  int errors_ = 0;
};

std::string IsoDate(TDateTime dt) {
  const auto p = vro::DecodeDateTime(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

std::string AttributeLetters(uint32_t attr) {
  std::string s;
  if (attr & 0x20) s += 'A';
  if (attr & 0x01) s += 'R';
  if (attr & 0x02) s += 'H';
  if (attr & 0x04) s += 'S';
  return s;
}

// Lists the archive through the engine's lister; false when it could not be read at all.
bool ReadListing(TVireo& lister, const std::string& archive, std::vector<Member>& out) {
  lister.FileSpec = {"*.*"};
  lister.ShowEmptyDirs = true;
  lister.OnRead = [&out](TZipCommon& s, int32_t, int32_t) {
    out.push_back({static_cast<TVireo&>(s).Entry()});
  };
  lister.SetArchiveFile(archive);
  if (lister.ArchiveFile().empty()) return false;
  return lister.Activate();
}

int List(const std::string& archive, bool json) {
  Reporter rep(archive);
  TVireo lister;
  rep.Attach(lister);
  std::vector<Member> members;
  if (!ReadListing(lister, archive, members)) {
    if (rep.Errors() == 0) rep.Note(archive, {}, E_FILENOTFOUND);
    return kFatal;
  }
  if (!IsValidArcType(lister.ArcType())) {
    rep.Note(archive, {}, E_UNKNOWNTYPE);
    return kFatal;
  }
  if (json) {
    nlohmann::ordered_json j;
    j["archive"] = archive;
    j["type"] = ArcTypeName(lister.ArcType());
    j["comment"] = "";
    auto& arr = j["members"] = nlohmann::ordered_json::array();
    for (const auto& m : members) {
      const auto& e = m.Entry;
      const bool dir = !e.FileName.empty() && e.FileName.back() == '\\';
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08x", e.FileCRC);
      arr.push_back({{"name", SlashName(e.FileName)},
                     {"size", e.UnpackedSize},
                     {"packed", e.PackedSize},
                     {"crc32", crc},
                     {"mtime", IsoDate(e.FileDateTime)},
                     {"method", e.MethodName},
                     {"ratio", e.Ratio},
                     {"attributes", AttributeLetters(e.ExternalAttr)},
                     {"is_dir", dir},
                     {"encrypted", e.Encrypted},
                     {"comment", ""}});
    }
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("Archive:  %s  (%s)\n", archive.c_str(), ArcTypeName(lister.ArcType()));
    std::printf(" Length   Method        Size  Cmpr       Date     Time   CRC-32   Name\n");
    std::printf("--------  --------  --------  ----  ---------- -----  --------  ----\n");
    uint64_t total = 0, packed = 0;
    for (const auto& m : members) {
      const auto& e = m.Entry;
      const auto d = vro::DecodeDateTime(e.FileDateTime);
      std::printf("%8llu  %-8.8s  %8llu  %3u%%  %04d-%02d-%02d %02d:%02d  %08x  %s\n",
                  static_cast<unsigned long long>(e.UnpackedSize), e.MethodName.c_str(),
                  static_cast<unsigned long long>(e.PackedSize), e.Ratio, d.Year, d.Month, d.Day,
                  d.Hour, d.Minute, e.FileCRC, SlashName(e.FileName).c_str());
      total += e.UnpackedSize;
      packed += e.PackedSize;
    }
    std::printf("--------            --------  ----                              -------\n");
    std::printf("%8llu            %8llu  %3u%%                              %zu files\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(packed),
                vro::CompressionRatio(total, packed), members.size());
  }
  return rep.Errors() ? kMemberFailed : kOk;
}

struct ExtractOptions {
  std::string archive, dest = ".", password;
  std::vector<std::string> members;
  bool overwrite = false, never = false, quiet = false, test = false;
};

// Prompts at the terminal for a member's password; gives up without one.
void BindPassword(TCustomDClass& r, const ExtractOptions& o) {
  if (!o.password.empty()) {
    r.Password = o.password;
    r.Passwords = {o.password};
  }
  r.OnGetPassword = [](TZipCommon&, const std::string& file, std::string& password, bool& again) {
    again = cli::ReadPassword("Password for " + file + ": ", password) && !password.empty();
  };
}

// The overwrite question: yes, no, all, none, cancel.
void BindOverwrite(TCustomDClass& r, const ExtractOptions& o) {
  r.OverwriteMode = o.never ? omSkip : omOverwrite;
  r.ConfirmOverwrites = !o.overwrite && !o.never;
  if (!r.ConfirmOverwrites) return;
  auto state = std::make_shared<char>(0);  // 'a' all, 'n' none
  r.OnFileExists = [state](TZipCommon& s, const std::string& file, std::string&,
                           TOverwriteMode& mode) {
    char answer = *state;
    if (!answer) answer = cli::Ask("replace " + file + "? [y]es, [n]o, [A]ll, [N]one, [c]ancel:");
    switch (answer) {
      case 'y': mode = omOverwrite; break;
      case 'A': *state = 'a'; [[fallthrough]];
      case 'a': mode = omOverwrite; break;
      case 'N': *state = 'n'; mode = omSkip; break;
      case 'c': mode = omSkip; s.SetCancel(true); break;
      default: mode = omSkip; break;  // no terminal or "no": never overwrite unasked
    }
  };
}

int ExtractOrTest(const ExtractOptions& o) {
  Reporter rep(o.archive);
  TVireo probe;
  probe.SetArchiveFile(o.archive);
  if (probe.ArchiveFile().empty()) {
    rep.Note(o.archive, {}, E_FILENOTFOUND);
    return kFatal;
  }
  std::string why;
  auto reader = CreateDecompressor(probe.ArcType(), &why);
  if (!reader) {
    std::fprintf(stderr, "vireo: %s: %s\n", o.archive.c_str(),
                 IsValidArcType(probe.ArcType()) ? why.c_str() : MessageText(E_UNKNOWNTYPE));
    return kFatal;
  }
  rep.Attach(*reader);
  // A tar inside a gzip is extracted as its members.
  reader->OnNestedTarFile = [](TZipCommon&, const std::string&, bool& untar) { untar = true; };
  BindPassword(*reader, o);
  BindOverwrite(*reader, o);
  cli::ProgressBar bar(o.quiet);
  reader->OnProgress = [&bar](TZipCommon& s, uint8_t, uint8_t all) { bar.Show(s.CurrentFile, all); };
  int failed = 0;
  reader->OnEnd = [&](TZipCommon&, const std::string& file, bool pass) {
    if (!pass) ++failed;
    if (o.test) {
      bar.Clear();
      std::printf("%-60s %s\n", SlashName(file).c_str(), pass ? "OK" : "Failed");
    }
  };
  reader->SetArchiveFile(o.archive);
  reader->ExtractDir = o.dest;
  reader->FileSpec = o.members.empty() ? std::vector<std::string>{"*.*"} : o.members;
  const int32_t done = o.test ? reader->Test() : reader->Extract();
  bar.Clear();
  if (!o.quiet) std::fprintf(stderr, "%d member(s) %s\n", done, o.test ? "tested" : "extracted");
  return (failed || rep.Errors()) ? kMemberFailed : kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vireo: list, test and extract archives"};
  app.set_version_flag("--version", "vireo 0.1.0");
  app.require_subcommand(1);

  std::string archive;
  bool json = false;
  auto* list = app.add_subcommand("list", "list the members of an archive");
  list->add_flag("--json", json, "one JSON object");
  list->add_option("ARCHIVE", archive)->required();

  ExtractOptions ex;
  auto* extract = app.add_subcommand("extract", "extract members (all by default)");
  extract->add_flag("-o,--overwrite", ex.overwrite, "overwrite existing files without asking");
  extract->add_flag("-n,--never-overwrite", ex.never, "never overwrite existing files");
  extract->add_option("-p,--password", ex.password, "password of encrypted members");
  extract->add_option("-d,--dest", ex.dest, "destination folder (default: current folder)");
  extract->add_flag("-q,--quiet", ex.quiet, "no progress");
  extract->add_option("ARCHIVE", ex.archive)->required();
  extract->add_option("MEMBER", ex.members, "members or masks");

  ExtractOptions te;
  te.test = true;
  auto* test = app.add_subcommand("test", "test every member");
  test->add_option("-p,--password", te.password, "password of encrypted members");
  test->add_flag("-q,--quiet", te.quiet, "no progress");
  test->add_option("ARCHIVE", te.archive)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kFatal;
  }
  try {
    if (list->parsed()) return List(archive, json);
    if (extract->parsed()) return ExtractOrTest(ex);
    if (test->parsed()) return ExtractOrTest(te);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vireo: %s\n", e.what());
    return kFatal;
  }
  return kFatal;
}
