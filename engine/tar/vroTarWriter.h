// TTar: writes tar archives through the update driver. New members get GNU-magic ustar
// headers (a GNU long-name record for names over 100 bytes, base-256 for numbers beyond
// octal); members kept from the old archive are copied as stored, whatever their type;
// renamed ones keep every header field but the name. The archive always ends with two zero
// blocks, padded to 10240 bytes. With CompressMethod cmTarGzip the tar is built aside and
// gzipped into ArchiveFile + ".gz"; an existing ".tar.gz" is unpacked aside first, so its
// members are kept.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vroStreams.h"
#include "engine/tar/vroTarHeader.h"
#include "engine/core/vroUpdate.h"

class TTar : public TCustomCClass {
 public:
  TTar();
  ~TTar() override;
  // The owner of members whose files have none (on Windows): root, as GNU tar writes an
  // archive made without owner information.
  int32_t UnixUID = 0;
  int32_t UnixGID = 0;
  std::string UnixUName = "root";
  std::string UnixGName = "root";

  // A symbolic link is stored as a link (type '2' and its target), as tar does.
  bool StoresLinks() const override { return true; }
  // The end blocks alone (10240 zero bytes), gzipped under cmTarGzip.
  std::string EmptyArchive() const override;
  // Names of archives made elsewhere often start with ".\" (tar c .): that prefix is allowed.
  int32_t CheckMemberName(const std::string& name, bool folder) const override;

  // The stored header records (extension records and header block) of the member whose
  // records start at `offset` in `archive`; the archive is left positioned at its data.
  static std::vector<uint8_t> ReadHeaderRecords(TStream32& archive, int64_t offset);

 protected:
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override;
  void CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) override;
  void CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) override;
  void WriteDirectory(const std::vector<THeaderEntry>& list, TStream32& out) override;
  bool ReadFirstHeader(TStream32& old, std::string& name) override;
  bool ReadNextHeader(TStream32& old, std::string& name) override;
  int32_t RunOperation() override;

 private:
  int32_t RunTarGz();
  std::string StoredName(const vro::TarEntry& t) const;

  std::unique_ptr<vro::TStreamSource> listSource_;  // swRead
  std::unique_ptr<vro::TarReader> listReader_;
};
