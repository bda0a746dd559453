#include "common/bFileOps.h"

#include "common/FileSystem.h"
#include "common/Platform.h"

namespace plat {

// The platform's own resources (bFileOps_win.cpp: the module's RCDATA; POSIX: none).
bool FindModuleResource(const std::string& name, std::string& bytes);

namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Empty zip (and jar): the end-of-central-directory record alone.
constexpr unsigned char kBlankZip[22] = {0x50, 0x4B, 0x05, 0x06};
// Empty cabinet: header (total size 66, file table at 44, version 1.3, one folder, no files)
// and one MSZIP folder entry with no data blocks.
constexpr unsigned char kBlankCab[66] = {
    0x4D, 0x53, 0x43, 0x46, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xD8, 0x30, 0xDA, 0x91, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

template <size_t N>
std::string Bytes(const unsigned char (&a)[N]) {
  return std::string(reinterpret_cast<const char*>(a), N);
}

}  // namespace

bool FindDataResource(const std::string& name, std::string& bytes) {
  if (FindModuleResource(name, bytes)) return true;
  const std::string key = UpperAscii(name);
  if (key == "BLANK_ZIP" || key == "BLANK_JAR") bytes = Bytes(kBlankZip);
  else if (key == "BLANK_CAB") bytes = Bytes(kBlankCab);
  else return false;
  return true;
}

std::string SaveResourceToFile(const std::string& resourceName, const std::string& file) {
  std::string bytes;
  if (!FindDataResource(resourceName, bytes) || !SaveBytesToFile(file, bytes)) return "";
  return file;
}

bool CreateBlankArchive(const std::string& file) {
  const std::string name = BaseName(file);
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : UpperAscii(name.substr(dot + 1));
  if (ext == "CAB" || ext == "JAR" || ext == "ZIP") return !SaveResourceToFile("blank_" + ext, file).empty();
  return SaveBytesToFile(file, "");
}

double FileDate(const std::string& path) {
  FileInfo info;
  if (!GetFileInfo(path, info)) return 0;
  return ToDateTime(LocalTimeOf(info.MTime));
}

}  // namespace plat
