/* Reading the ARJ archive behind the stub: the main header, then each member's header
 * (size-checked and CRC-32 checked) and data: methods 0 (stored), 1-3 (the LZH decoder with
 * a 64 KiB window) and 4 ("fastest"), each file checked by its CRC-32. Garbled members and
 * parts of a multi-volume set are reported and skipped. */
#include "Plugins/Vireo/sfx/sfx_decode_win.h"

#define BASIC_MAX 2600  /* arj's limit on a basic header */
#define BASIC_MIN 30    /* the fixed fields up to the file mode */
#define EXT_MAX 64      /* extended headers per member: more is damage */

enum { TYPE_BINARY = 0, TYPE_TEXT = 1, TYPE_MAIN = 2, TYPE_FOLDER = 3 };
enum { FLAG_GARBLED = 0x01, FLAG_VOLUME = 0x04, FLAG_EXTFILE = 0x08 };
#define HOST_UNIX 2

static unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static unsigned long Get32(const unsigned char* p) {
  return (unsigned long)Get16(p) | ((unsigned long)Get16(p + 2) << 16);
}

typedef struct Header {
  unsigned host, flags, method, type, mode;
  unsigned long time, packed, size, crc;
  unsigned long long data, next;  /* where the data starts; the next header */
  WCHAR name[SFX_NAME_MAX];
} Header;

/* 1: a header read; 0: the end mark; -1: damage. */
static int ReadHeader(SfxJob* j, unsigned long long pos, unsigned char* b, Header* h) {
  unsigned size, first, nameLen = 0;
  unsigned long long p;
  if (pos + 4 > j->size || !SfxReadAt(j->file, pos, b, 4) || b[0] != 0x60 || b[1] != 0xEA) return -1;
  size = Get16(b + 2);
  if (size == 0) return 0;
  if (size < BASIC_MIN || size > BASIC_MAX || pos + 4 + size + 4 > j->size ||
      !SfxReadAt(j->file, pos + 4, b, size + 4) || Get32(b + size) != SfxCrc32(0, b, size))
    return -1;
  first = b[0];
  if (first < BASIC_MIN || first > size) return -1;
  h->host = b[3];
  h->flags = b[4];
  h->method = b[5];
  h->type = b[6];
  h->time = Get32(b + 8);
  h->packed = Get32(b + 12);
  h->size = Get32(b + 16);
  h->crc = Get32(b + 20);
  h->mode = Get16(b + 26);
  while (first + nameLen < size && b[first + nameLen]) ++nameLen;
  /* Names are UTF-8 when valid, else in the DOS code page arj writes. */
  SfxDecodeName(b + first, nameLen, 0, CP_OEMCP, h->name);
  /* Extended headers: a size, that many bytes and a CRC-32, until a size of 0. */
  p = pos + 4 + size + 4;
  for (int i = 0;; ++i) {
    unsigned char s[2];
    if (i == EXT_MAX || p + 2 > j->size || !SfxReadAt(j->file, p, s, 2)) return -1;
    p += 2;
    if (Get16(s) == 0) break;
    p += Get16(s) + 4ULL;
  }
  h->data = p;
  h->next = p + (h->type == TYPE_MAIN ? 0 : h->packed);
  return h->next <= j->size ? 1 : -1;
}

static const WCHAR* Write(SfxJob* j, void* member, SfxSink* s) {
  const Header* h = member;
  return SfxDecodeMember(j->file, h->data, h->packed, h->size,
                         h->method == 0 ? SFX_STORED : h->method == 4 ? SFX_LZH_ARJ_FAST : SFX_LZH_STATIC, 16, 5, s);
}

static void ExtractMember(SfxJob* j, Header* h) {
  SfxFileInfo info;
  const BOOL folder = h->type == TYPE_FOLDER;
  if (!folder && h->type != TYPE_BINARY && h->type != TYPE_TEXT) return;  /* labels, chapters */
  if (h->flags & (FLAG_VOLUME | FLAG_EXTFILE)) {
    SfxFailed(j, h->name, L"Multi-volume archives are not supported");
    return;
  }
  if (!folder && (h->flags & FLAG_GARBLED)) {
    SfxFailed(j, h->name, L"Unsupported encryption");
    return;
  }
  if (!folder && h->method > 4) {
    SfxFailed(j, h->name, L"Unsupported compression method");
    return;
  }
  ZeroMemory(&info, sizeof info);
  info.crcFn = SfxCrc32;
  info.crc = h->crc;
  info.size = h->size;
  /* arj on Unix stores a Unix time and mode; elsewhere a DOS date and attributes. */
  if (h->host == HOST_UNIX) {
    SfxUnixTime(h->time, &info.time);
    info.readOnly = !(h->mode & 0200);
  } else {
    SfxDosTime(h->time, &info.time);
    info.readOnly = (h->mode & FILE_ATTRIBUTE_READONLY) != 0;
  }
  SfxExtractMember(j, h->name, folder, folder ? NULL : &info, Write, h);
}

BOOL SfxReadArchive(SfxJob* j) {
  unsigned char* b = HeapAlloc(GetProcessHeap(), 0, BASIC_MAX + 8);
  Header* h = HeapAlloc(GetProcessHeap(), 0, sizeof *h);
  BOOL found = FALSE;
  if (b && h && ReadHeader(j, j->start, b, h) == 1 && h->type == TYPE_MAIN) {
    unsigned long long pos = h->next;
    int rc;
    found = TRUE;
    while ((rc = ReadHeader(j, pos, b, h)) == 1) {
      ExtractMember(j, h);
      pos = h->next;
    }
    if (rc < 0) SfxFailed(j, NULL, L"Bad file header");
  }
  if (b) HeapFree(GetProcessHeap(), 0, b);
  if (h) HeapFree(GetProcessHeap(), 0, h);
  return found;
}
