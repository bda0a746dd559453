/* What every reader shares: reading the program, CRCs, names and dates, and placing each
 * member safely below the chosen folder. */
#include "Plugins/Vireo/sfx/sfx.h"

/* ---- CRCs ------------------------------------------------------------------------------- */

static unsigned long crc32Table[256];
static unsigned short crc16Table[256];

/* Entry 1 is nonzero once the table is filled, so SfxCrc32Step and SfxCrc32 use it as the "filled"
   mark; entry 0 is 0 either way. The polynomial is the reflected CRC-32 one, the same one zlib
   uses. */
static void FillTable32(void) {
  for (unsigned i = 0; i < 256; i++) {
    unsigned long c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
    crc32Table[i] = c;
  }
}

/* This is one raw byte step with no inversion on entry or exit. It suits callers that keep their
   own register, such as the zip key update. */
unsigned long SfxCrc32Step(unsigned long reg, unsigned char b) {
  if (!crc32Table[1]) FillTable32();
  return crc32Table[(reg ^ b) & 0xFF] ^ (reg >> 8);
}

unsigned long SfxCrc32(unsigned long crc, const unsigned char* p, unsigned n) {
  if (!crc32Table[1]) FillTable32();
  /* Finished CRCs go in and out, inverted at both ends, so calls chain: SfxCrc32(SfxCrc32(0, a,
     na), b, nb) equals the CRC of a followed by b. Start at 0. */
  crc = ~crc & 0xFFFFFFFFUL;
  while (n--) crc = crc32Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc & 0xFFFFFFFFUL;
}

/* This is the reflected 0xA001 CRC-16 with no inversion, masked to 16 bits. Start at 0 and chain
   by passing the previous result back in. */
unsigned long SfxCrc16(unsigned long crc, const unsigned char* p, unsigned n) {
  if (!crc16Table[1]) {
    for (unsigned i = 0; i < 256; i++) {
      unsigned c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
      crc16Table[i] = (unsigned short)c;
    }
  }
  while (n--) crc = crc16Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc & 0xFFFF;
}

/* ---- the program file ------------------------------------------------------------------- */

BOOL SfxReadAt(HANDLE f, unsigned long long at, void* buf, DWORD n) {
  LARGE_INTEGER pos;
  DWORD got = 0;
  pos.QuadPart = (LONGLONG)at;
  /* A short read counts as failure, so reading past the end of the file fails; the readers use
     this as a bounds check. */
  return SetFilePointerEx(f, pos, NULL, FILE_BEGIN) && ReadFile(f, buf, n, &got, NULL) && got == n;
}

static unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static unsigned long Get32(const unsigned char* p) {
  return (unsigned long)Get16(p) | ((unsigned long)Get16(p + 2) << 16);
}

/* The end of the program's image (its headers and sections as the linker wrote them):
 * the maker puts the archive right there. */
static unsigned long long ImageEnd(HANDLE f) {
  unsigned char h[24], s[40];
  unsigned long pe, end = 0;
  unsigned sections;
  /* Offset 0x3C holds the offset of the PE header. */
  if (!SfxReadAt(f, 0x3C, h, 4)) return 0;
  pe = Get32(h);
  if (!SfxReadAt(f, pe, h, 24) || Get32(h) != 0x4550) return 0;
  /* The file header follows the 4-byte signature: the section count is at +6 and the optional
     header's size at +20. */
  sections = Get16(h + 6);
  for (unsigned i = 0; i < sections; ++i) {
    /* Section headers are 40 bytes each and start right after the optional header. */
    if (!SfxReadAt(f, pe + 24 + Get16(h + 20) + 40ULL * i, s, 40)) return 0;
    /* The end is the greatest raw-data offset (+20) plus raw size (+16) over sections that have
       data; for example, data at 0x400 of size 0x1200 ends at 0x1600. Returning 0 on failure makes
       SfxExtract report no archive. */
    if (Get32(s + 16) && Get32(s + 20) + Get32(s + 16) > end) end = Get32(s + 20) + Get32(s + 16);
  }
  return end;
}

/* ---- names and dates -------------------------------------------------------------------- */

BOOL SfxValidUtf8(const unsigned char* p, unsigned n) {
  /* An empty input makes the conversion return 0, so it counts as not valid here. */
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char*)p, (int)n, NULL, 0) > 0;
}

void SfxDecodeName(const unsigned char* raw, unsigned n, UINT cp, UINT fallback, WCHAR* out) {
  int len;
  /* A cp of 0 means guess: UTF-8 when the bytes are valid, else the fallback. */
  if (!cp) cp = SfxValidUtf8(raw, n) ? CP_UTF8 : fallback;
  len = n ? MultiByteToWideChar(cp, 0, (const char*)raw, (int)n, out, SFX_NAME_MAX - 1) : 0;
  /* The output is always terminated; when conversion fails the name is empty. */
  out[len > 0 ? len : 0] = 0;
}

void SfxDosTime(unsigned long dos, FILETIME* ft) {
  FILETIME local;
  /* The DOS date is in the high 16 bits and the time in the low 16; the value is local time,
     converted to UTC. A zero result means "unknown" to WriteFileMember. */
  if (!DosDateTimeToFileTime((WORD)(dos >> 16), (WORD)dos, &local) || !LocalFileTimeToFileTime(&local, ft))
    ft->dwLowDateTime = ft->dwHighDateTime = 0;
}

void SfxUnixTime(unsigned long long t, FILETIME* ft) {
  /* Seconds from 1970 become 100 ns ticks from 1601; t = 0 gives 116444736000000000. */
  const unsigned long long v = (t + 11644473600ULL) * 10000000ULL;
  ft->dwLowDateTime = (DWORD)v;
  ft->dwHighDateTime = (DWORD)(v >> 32);
}

/* ---- writing ---------------------------------------------------------------------------- */

/* Creates the folders of `path` below the folder (whose length is rootLen), refusing to
 * pass through a link or junction that could lead outside it. `last`: `path` itself too. */
static BOOL MakeFolders(WCHAR* path, int rootLen, BOOL last) {
  /* With path "C:\out\a\b.txt" and rootLen 6, the loop checks "C:\out" and then "C:\out\a". It
     stops before "b.txt" unless last is set. Each check cuts the string at *p and then restores
     it. */
  for (WCHAR* p = path + rootLen;; ++p) {
    const WCHAR c = *p;
    if (c != '\\' && c != 0) continue;
    if (c == 0 && !last) return TRUE;
    *p = 0;
    {
      const DWORD attr = GetFileAttributesW(path);
      BOOL ok = TRUE;
      /* Losing a race to another creator still counts as success. */
      if (attr == INVALID_FILE_ATTRIBUTES)
        ok = CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
      else if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) || !(attr & FILE_ATTRIBUTE_DIRECTORY))
        ok = FALSE;
      *p = c;
      if (!ok) return FALSE;
    }
    if (c == 0) return TRUE;
  }
}

/* The CRC and count include the bytes even when the write fails; the caller compares both against
   the header. */
BOOL SfxEmit(SfxSink* s, const unsigned char* p, DWORD n) {
  DWORD done = 0;
  s->crc = s->crcFn(s->crc, p, n);
  s->written += n;
  return n == 0 || (WriteFile(s->out, p, n, &done, NULL) && done == n);
}

static const WCHAR* WriteFileMember(SfxJob* j, WCHAR* path, const SfxFileInfo* info, SfxWriteFn write,
                                    void* member) {
  SfxSink s;
  const WCHAR* problem;
  /* Prepare runs before anything is made, so a bad method or password leaves nothing on disk. */
  if (info->prepare && (problem = info->prepare(j, member)) != NULL) return problem;
  if (!MakeFolders(path, j->folderLen, FALSE)) return L"Error creating dir";
  {
    /* Never write through a link; an existing read-only file is replaced. */
    const DWORD old = GetFileAttributesW(path);
    /* An existing folder or reparse point at the target is refused, not replaced. */
    if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
      return L"Error creating file";
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(path, old & ~FILE_ATTRIBUTE_READONLY);
  }
  /* CREATE_ALWAYS truncates an existing file, which is why read-only was cleared first. */
  s.out = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (s.out == INVALID_HANDLE_VALUE) return L"Error creating file";
  s.crcFn = info->crcFn;
  s.crc = 0;
  s.written = 0;
  problem = write(j, member, &s);
  /* The CRC and size are checked only when writing succeeded. On any problem the partial file is
     deleted below. */
  if (!problem && (s.crc != info->crc || s.written != info->size)) problem = L"File fails CRC check";
  if (!problem && (info->time.dwLowDateTime || info->time.dwHighDateTime))
    SetFileTime(s.out, NULL, NULL, &info->time);
  CloseHandle(s.out);
  if (problem) {
    DeleteFileW(path);
    return problem;
  }
  /* Read-only is set after the handle is closed, replacing all other attributes. */
  if (info->readOnly) SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY);
  return NULL;
}

void SfxFailed(SfxJob* j, const WCHAR* name, const WCHAR* problem) {
  j->result->failed++;
  j->ui->report(name, problem);
}

void SfxExtractMember(SfxJob* j, const WCHAR* name, BOOL folder, const SfxFileInfo* info,
                      SfxWriteFn write, void* member) {
  WCHAR rel[SFX_NAME_MAX], path[SFX_PATH_MAX];
  BOOL isFolder = FALSE;
  const WCHAR* problem = NULL;
  /* The check also reports whether the name itself marks a folder. */
  if (!SfxSafeRelativePath(name, rel, SFX_NAME_MAX, &isFolder)) {
    problem = L"Unsafe path refused";
  } else if (j->folderLen + 1 + lstrlenW(rel) >= SFX_PATH_MAX) {
    problem = L"Invalid file name";
  } else {
    lstrcpyW(path, j->folder);
    if (rel[0]) {
      lstrcatW(path, L"\\");
      lstrcatW(path, rel);
    }
    /* Folder entries, folder-shaped names and members without info make folders only, including
       the last component. */
    if (isFolder || folder || !info) {
      if (!MakeFolders(path, j->folderLen, TRUE)) problem = L"Error creating dir";
      else j->result->folders++;
    } else if (!(problem = WriteFileMember(j, path, info, write, member))) {
      j->result->files++;
    }
  }
  if (problem) SfxFailed(j, name, problem);
}

BOOL SfxExtract(const WCHAR* program, const WCHAR* folder, const char* password, const SfxUi* ui,
                SfxResult* result) {
  SfxJob* j = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *j);
  BOOL found = FALSE;
  LARGE_INTEGER size;
  /* The result is zeroed first, so every early return reports zero counts. */
  ZeroMemory(result, sizeof *result);
  if (!j) return FALSE;
  j->file = CreateFileW(program, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (j->file != INVALID_HANDLE_VALUE) {
    j->size = GetFileSizeEx(j->file, &size) ? (unsigned long long)size.QuadPart : 0;
    j->start = ImageEnd(j->file);
    j->folder = folder;
    j->folderLen = lstrlenW(folder);
    lstrcpynA(j->password, password, sizeof j->password);
    j->ui = ui;
    j->result = result;
    /* A start of 0 means the PE header could not be read. The return says an archive was found;
       member failures are counted in result->failed. */
    found = j->start && j->start <= j->size && SfxReadArchive(j);
    CloseHandle(j->file);
  }
  /* The password is wiped before the job is freed. */
  SecureZeroMemory(j->password, sizeof j->password);
  HeapFree(GetProcessHeap(), 0, j);
  return found;
}
