#include "engine/tar/vroTar.h"


#include "engine/core/vroDates.h"
#include "engine/core/vroStreams.h"

std::string TUnTar::MemberName(const vro::TarEntry& e) const {
  std::string name = e.Name;
  // "./" in front names the extraction folder itself (tar c . writes it so).
  while (name.rfind("./", 0) == 0) name.erase(0, name.find_first_not_of('/', 1));
  if (name == ".") name.clear();
  name = vro::TarNameToUtf8(name);
  for (char& c : name)
    if (c == '/') c = '\\';
  if (e.Kind == vro::TarKind::Folder && !name.empty() && name.back() != '\\') name.push_back('\\');
  return name;
}

void TUnTar::ExtractMembers(TStream32* archive) {
  vro::TStreamSource src(*archive);
  ExtractTarStream(src);
}

void TUnTar::ExtractTarStream(vro::ByteSource& src) {
  vro::TarReader reader(src);
  vro::TarEntry e;
  bool broken = false;  // the data of a member could not be read: nothing after it can be
  while (!broken && !Cancel()) {
    try {
      if (!reader.Next(e)) break;
    } catch (const E_RAISE& x) {
      ReportError(x.ECode, x.Detail);
      break;
    }
    const std::string name = MemberName(e);
    if (name.empty() && e.Kind == vro::TarKind::Folder) continue;  // the extraction folder itself
    if (!e.IsMember()) {
      std::string what = vro::TarKindText(e.Kind);
      if (!e.LinkName.empty()) what += " to " + e.LinkName;
      ReportError(E_SKIPPED, what, name);  // its data is passed over by the next Next()
      continue;
    }
    const bool folder = e.Kind == vro::TarKind::Folder;
    if (!IsMemberSelected(folder ? name.substr(0, name.size() - 1) : name)) continue;
    TMemberInfo m;
    m.Name = name;
    m.PackedSize = m.UnpackedSize = folder ? 0 : e.Size;
    m.CrcBits = 0;  // tar stores no CRC: a complete copy passes
    m.Date = vro::UnixToDateTime(e.MTime);
    m.Attr = folder ? 0x10 : 0x80;
    m.UnixMode = e.Mode & 0777;
    ProcessMember(m, [&](vro::ByteSink& out) {
      try {
        reader.ReadData(&out);
      } catch (const E_RAISE&) {
        broken = true;
        throw;
      }
    });
  }
}
