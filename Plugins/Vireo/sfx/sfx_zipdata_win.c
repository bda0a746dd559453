/* What the readers of zip-family data (zip, BH) share: stored and raw-Deflate member data
 * (zlib's inflate) and traditional PKWARE encryption (APPNOTE 6.1) with its password loop. */
#include <zlib.h>

#include "Plugins/Vireo/sfx/sfx.h"

/* One allocation holds the input block and, right after it, the output block. */
#define BLOCK 65536

/* zlib's inflate refers to crc32 for gzip streams; ours keeps its tables out. */
uLong ZEXPORT crc32(uLong crc, const Bytef* p, uInt n) { return SfxCrc32(crc, p, n); }

static void KeysUpdate(SfxZipKeys* k, unsigned char c) {
  k->k0 = SfxCrc32Step(k->k0, c);
  k->k1 = ((k->k1 + (k->k0 & 0xFF)) * 134775813UL + 1) & 0xFFFFFFFFUL;
  k->k2 = SfxCrc32Step(k->k2, (unsigned char)(k->k1 >> 24));
}

void SfxZipKeysInit(SfxZipKeys* k, const char* password) {
  k->k0 = 0x12345678UL;
  k->k1 = 0x23456789UL;
  k->k2 = 0x34567890UL;
  while (*password) KeysUpdate(k, (unsigned char)*password++);
}

void SfxZipDecrypt(SfxZipKeys* k, unsigned char* p, unsigned n) {
  while (n--) {
    /* Each key byte comes from k2's low 16 bits. The keys are then updated with the plaintext
       byte, so bytes must be decrypted in order starting with the 12-byte header. */
    const unsigned t = (unsigned)((k->k2 & 0xFFFF) | 2);
    *p ^= (unsigned char)((t * (t ^ 1)) >> 8);
    KeysUpdate(k, *p++);
  }
}

const WCHAR* SfxZipPassword(SfxJob* j, const WCHAR* name, const unsigned char* head, unsigned check,
                            SfxZipKeys* k) {
  int tries = 0;
  for (;;) {
    unsigned char h[12];
    /* A fresh copy is used on each try because decryption works in place and the keys restart from
       the password. */
    CopyMemory(h, head, 12);
    SfxZipKeysInit(k, j->password);
    SfxZipDecrypt(k, h, 12);
    /* Only one byte is compared, so a wrong password can pass; the CRC check after writing catches
       that. */
    if (h[11] == check) return NULL;
    /* The password already given is tried first, then up to three asked ones: the fourth failure
       ends the loop. */
    if (j->ui->silent || ++tries > 3 || !j->ui->askPassword(name, j->password, sizeof j->password))
      return L"Invalid password";
  }
}

const WCHAR* SfxZipData(HANDLE file, unsigned long long at, unsigned long long left, BOOL deflated,
                        SfxZipKeys* keys, SfxSink* s) {
  unsigned char* in = HeapAlloc(GetProcessHeap(), 0, 2 * BLOCK);
  unsigned char* out = in + BLOCK;
  const WCHAR* problem = NULL;
  z_stream z;
  int zrc = Z_OK;
  if (!in) return L"Out of memory";
  ZeroMemory(&z, sizeof z);
  /* A window value of -15 means raw Deflate with no zlib header. */
  if (deflated && inflateInit2(&z, -15) != Z_OK) problem = L"Out of memory";
  while (!problem && left > 0 && zrc != Z_STREAM_END) {
    const DWORD n = left < BLOCK ? (DWORD)left : BLOCK;
    if (!SfxReadAt(file, at, in, n)) { problem = L"Unexpected end of file"; break; }
    at += n;
    left -= n;
    if (keys) SfxZipDecrypt(keys, in, n);
    if (!deflated) {
      if (!SfxEmit(s, in, n)) problem = L"Error writing to file";
      continue;
    }
    z.next_in = in;
    z.avail_in = n;
    do {
      z.next_out = out;
      z.avail_out = BLOCK;
      zrc = inflate(&z, Z_NO_FLUSH);
      /* Z_BUF_ERROR only means no progress was possible, such as when input ran out mid-stream. */
      if (zrc != Z_OK && zrc != Z_STREAM_END && zrc != Z_BUF_ERROR) { problem = L"Decompression error"; break; }
      if (!SfxEmit(s, out, BLOCK - z.avail_out)) { problem = L"Error writing to file"; break; }
    } while (zrc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  }
  /* The input ran out before the Deflate stream ended. */
  if (!problem && deflated && zrc != Z_STREAM_END) problem = L"Unexpected end of file";
  if (deflated) inflateEnd(&z);
  HeapFree(GetProcessHeap(), 0, in);
  return problem;
}
