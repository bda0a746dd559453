/* The self-extractor stubs: small Windows programs that find the archive appended to
 * themselves and extract it into a folder. Plain Win32 and the stub's own decoders (zlib's
 * raw inflate for zip); no C run-time start-up code, so that each program stays far below
 * the 64 KiB a stub may take.
 *
 * One program per archive type: the start-up, windows and command line (sfx_main_win.c),
 * the safe placing and writing of members (sfx_path_win.c, sfx_write_win.c) are shared; a
 * reader per type (sfx_unzip_win.c, sfx_unlha_win.c, sfx_unarj_win.c, sfx_unbh_win.c) walks
 * its archive and hands each member to SfxExtractMember. */
#ifndef SFX_H
#define SFX_H

#include <windows.h>

#define SFX_NAME_MAX 1024    /* UTF-16 units of a member's relative path */
#define SFX_PATH_MAX (MAX_PATH * 4)

/* What the extraction needs from the user interface. */
typedef struct SfxUi {
  BOOL silent;
  /* Asks for a password for the named member; FALSE when the user gives up. */
  BOOL (*askPassword)(const WCHAR* member, char* password, int size);
  /* Reports a member (or, with member NULL, the archive) that could not be extracted. */
  void (*report)(const WCHAR* member, const WCHAR* problem);
} SfxUi;

typedef struct SfxResult {
  unsigned files;    /* files written */
  unsigned folders;  /* folders made */
  unsigned failed;   /* members not extracted */
} SfxResult;

/* Extracts every member of the archive appended to `program` below `folder` (which must
 * exist). `password` (may be empty) is tried first for encrypted members. FALSE when no
 * archive was found in the program. */
BOOL SfxExtract(const WCHAR* program, const WCHAR* folder, const char* password,
                const SfxUi* ui, SfxResult* result);

/* The member's path below the folder: separators "\", no drive, no root, "." dropped, ".."
 * only inside the tree; names of dots, device names and ":" refused. FALSE when refused. */
BOOL SfxSafeRelativePath(const WCHAR* name, WCHAR* out, int size, BOOL* isFolder);

/* ---- shared by the readers (sfx_write_win.c) ------------------------------------------- */

/* One extraction: the program file holding the archive, and where its members go. */
typedef struct SfxJob {
  HANDLE file;
  unsigned long long size;       /* of the program file */
  unsigned long long start;      /* where the program's own image ends */
  const WCHAR* folder;
  int folderLen;
  char password[128];
  const SfxUi* ui;
  SfxResult* result;
} SfxJob;

/* The reader of the stub's archive type: extracts every member through SfxExtractMember.
 * FALSE when no archive of its type follows the program's image. */
BOOL SfxReadArchive(SfxJob* j);

typedef unsigned long (*SfxCrcFn)(unsigned long crc, const unsigned char* p, unsigned n);
/* CRC-32 (polynomial 0xEDB88320), as zip and ARJ store it. */
unsigned long SfxCrc32(unsigned long crc, const unsigned char* p, unsigned n);
/* One step of the CRC-32 register without the inversions (the zip cipher's keys). */
unsigned long SfxCrc32Step(unsigned long reg, unsigned char b);
/* CRC-16 (polynomial 0xA001, start 0), as LHA stores it. */
unsigned long SfxCrc16(unsigned long crc, const unsigned char* p, unsigned n);

BOOL SfxReadAt(HANDLE f, unsigned long long at, void* buf, DWORD n);

/* A member's bytes on their way to its file, summed by the reader's CRC. */
typedef struct SfxSink {
  HANDLE out;
  SfxCrcFn crcFn;
  unsigned long crc;
  unsigned long long written;
} SfxSink;

BOOL SfxEmit(SfxSink* s, const unsigned char* p, DWORD n);

/* Writes one file member: `s` is open on its file; returns NULL or the problem. */
typedef const WCHAR* (*SfxWriteFn)(SfxJob* j, void* member, SfxSink* s);

/* What a reader knows of a file before it is written. */
typedef struct SfxFileInfo {
  /* Optional: checks run once the name is accepted and before the file is made (the zip
   * password); NULL or the problem. */
  const WCHAR* (*prepare)(SfxJob* j, void* member);
  SfxCrcFn crcFn;
  unsigned long crc;             /* expected */
  unsigned long long size;       /* expected */
  FILETIME time;                 /* zero: none */
  BOOL readOnly;
} SfxFileInfo;

/* Checks the name, then makes the folder or writes the file through `write` (a file that
 * fails its size or CRC is deleted), and counts the result; a refused or failed member is
 * reported. `folder` says the archive marks the member a folder (a name ending in a
 * separator is one anyway). `info` may be NULL for a folder. */
void SfxExtractMember(SfxJob* j, const WCHAR* name, BOOL folder, const SfxFileInfo* info,
                      SfxWriteFn write, void* member);
/* Counts and reports a member that was not extracted. */
void SfxFailed(SfxJob* j, const WCHAR* name, const WCHAR* problem);

/* A member name's bytes in the first code page that fits: `cp` when given, UTF-8 when the
 * bytes are valid UTF-8, else `fallback`. */
void SfxDecodeName(const unsigned char* raw, unsigned n, UINT cp, UINT fallback, WCHAR* out);
BOOL SfxValidUtf8(const unsigned char* p, unsigned n);

/* ---- zip-family data: zip and BH (sfx_zipdata_win.c) ------------------------------------ */

/* Traditional PKWARE encryption's keys. */
typedef struct SfxZipKeys { unsigned long k0, k1, k2; } SfxZipKeys;
void SfxZipKeysInit(SfxZipKeys* k, const char* password);
void SfxZipDecrypt(SfxZipKeys* k, unsigned char* p, unsigned n);
/* Finds the password of an encrypted member by its 12-byte encryption header, which must
 * decipher to end in `check`: the job's password first, then (unless silent) the user's,
 * three tries. On success the keys stand after the header; else the problem. */
const WCHAR* SfxZipPassword(SfxJob* j, const WCHAR* name, const unsigned char* head, unsigned check,
                            SfxZipKeys* k);
/* Copies or inflates (raw Deflate) the `left` bytes of member data at `at` into the sink,
 * deciphering them first when `keys` is given. NULL or the problem. */
const WCHAR* SfxZipData(HANDLE file, unsigned long long at, unsigned long long left, BOOL deflated,
                        SfxZipKeys* keys, SfxSink* s);

/* Dates as the archives store them. */
void SfxDosTime(unsigned long dos, FILETIME* ft);
void SfxUnixTime(unsigned long long t, FILETIME* ft);

#endif
