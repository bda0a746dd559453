/* The LZH family's decoders for the stubs, in plain C with no system calls: the static-
 * Huffman LZSS of -lh4- .. -lh7- and ARJ methods 1-3, LHarc's adaptive-Huffman -lh1-, and
 * ARJ's method 4. The engine's decoders are C++ with exceptions: linked into a stub they
 * would take it past the 64 KiB a stub may have, so the stubs carry this compact copy.
 * All state lives in the SfxLzh the caller allocates: nothing is kept between calls. */
#ifndef SFX_LZH_H
#define SFX_LZH_H

#include <stddef.h>

enum {
  SFX_LZH_OK = 0,
  SFX_LZH_CORRUPT,    /* a bad tree, block or distance */
  SFX_LZH_SHORT,      /* the packed data ended early */
  SFX_LZH_WRITE,      /* the output refused bytes */
};

enum { SFX_LZH_STATIC, SFX_LZH_LH1, SFX_LZH_ARJ_FAST };

typedef struct SfxLzhIo {
  /* Up to n packed bytes into buf; 0 at the end of the member's data. */
  unsigned (*read)(void* ctx, unsigned char* buf, unsigned n);
  /* n decoded bytes; 0 stops the decoder. */
  int (*write)(void* ctx, const unsigned char* p, unsigned n);
  void* ctx;
} SfxLzhIo;

#define SFX_LZH_WIN (1u << 16)
#define SFX_LZH_IN 4096

typedef struct SfxLzhHuff {
  unsigned short count[17];   /* codes of each length */
  unsigned short sym[512];    /* symbols by code order */
  int single;                 /* the only symbol of a one-symbol tree, else -1 */
} SfxLzhHuff;

/* Everything one decode needs (about 90 KiB: allocate it). */
typedef struct SfxLzh {
  SfxLzhIo io;
  unsigned long bits;         /* valid bits at the top */
  int bitCount;
  unsigned pad;               /* zero bytes shifted in after the end of the input */
  unsigned inPos, inEnd;
  unsigned char in[SFX_LZH_IN];
  unsigned char win[SFX_LZH_WIN];
  unsigned pos, mask;         /* the window's write position and size - 1 */
  SfxLzhHuff c, p;
  /* -lh1-'s adaptive tree */
  unsigned short freq[628];
  short prnt[627 + 314], son[627];
  unsigned char lh1Upper[256], lh1Len[256];
} SfxLzh;

/* Decodes exactly `size` bytes of the given kind (dictBits/posBits: the static decoder's
 * window bits, 12..16, and the width of its position-tree count, 4 or 5). */
int SfxLzhDecode(SfxLzh* z, int kind, int dictBits, int posBits, unsigned long long size);

#endif
