/* Running the LZH-family decoders (sfx_lzh.c) on a member's data in the program file. */
#include "Plugins/Vireo/sfx/sfx_decode_win.h"

/* The read context for one member: the file, the offset of the next packed byte, the packed bytes
   still unread and the sink that takes the decoded bytes. */
typedef struct Stream {
  HANDLE file;
  unsigned long long at, left;
  SfxSink* sink;
} Stream;

/* Caps each request at the member's remaining packed bytes, so a decoder never reads into what
   follows the member. It returns 0 when nothing is left or the read fails, and the decoder treats
   that as the end of its input. */
static unsigned ReadPacked(void* ctx, unsigned char* buf, unsigned n) {
  Stream* s = ctx;
  if (n > s->left) n = (unsigned)s->left;
  if (!n || !SfxReadAt(s->file, s->at, buf, n)) return 0;
  s->at += n;
  s->left -= n;
  return n;
}

static int WritePlain(void* ctx, const unsigned char* p, unsigned n) {
  return SfxEmit(((Stream*)ctx)->sink, p, n);
}

const WCHAR* SfxDecodeMember(HANDLE file, unsigned long long at, unsigned long long packed,
                             unsigned long long size, int kind, int dictBits, int posBits, SfxSink* sink) {
  Stream s = {file, at, packed, sink};
  SfxLzh* z;
  int rc;
  if (kind == SFX_STORED) {
    unsigned char buf[4096];
    /* Stored data is copied as is, so fewer packed bytes than the file's size cannot hold the
       file. This fails before anything is written. */
    if (packed < size) return L"Unexpected end of file";
    while (size) {
      const unsigned n = ReadPacked(&s, buf, size < sizeof buf ? (unsigned)size : sizeof buf);
      if (!n) return L"Unexpected end of file";
      if (!SfxEmit(sink, buf, n)) return L"Error writing to file";
      size -= n;
    }
    return NULL;
  }
  /* The decoder state holds the whole window and input buffer, so it goes on the heap rather than
     the stack. */
  z = HeapAlloc(GetProcessHeap(), 0, sizeof *z);
  if (!z) return L"Out of memory";
  z->io.read = ReadPacked;
  z->io.write = WritePlain;
  z->io.ctx = &s;
  rc = SfxLzhDecode(z, kind, dictBits, posBits, size);
  HeapFree(GetProcessHeap(), 0, z);
  /* NULL means success; every other result code becomes the message the caller reports. */
  return rc == SFX_LZH_OK      ? NULL
         : rc == SFX_LZH_SHORT ? L"Unexpected end of file"
         : rc == SFX_LZH_WRITE ? L"Error writing to file"
                               : L"Decompression error";
}
