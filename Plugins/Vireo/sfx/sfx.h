/* The self-extractor stub: a small Windows program that finds the zip archive appended to
 * itself and extracts it into a folder. Plain Win32 and zlib's raw inflate; no C runtime
 * start-up code, so that the program stays far below the 64 KiB a stub may take. */
#ifndef SFX_H
#define SFX_H

#include <windows.h>

#define SFX_NAME_MAX 1024   /* UTF-16 units of a member's relative path */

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

/* CRC-32 (polynomial 0xEDB88320); it also serves zlib, whose own tables would double the
 * program's size. */
unsigned long SfxCrc32(unsigned long crc, const unsigned char* p, unsigned n);

/* The member's path below the folder: separators "\", no drive, no root, "." dropped, ".."
 * only inside the tree; names of dots, device names and ":" refused. FALSE when refused. */
BOOL SfxSafeRelativePath(const WCHAR* name, WCHAR* out, int size, BOOL* isFolder);

#endif
