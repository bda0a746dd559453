/* The LZH-family readers' (LHA, ARJ, BH) way from packed data to a member's file. */
#ifndef SFX_DECODE_WIN_H
#define SFX_DECODE_WIN_H

#include "Plugins/Vireo/sfx/sfx.h"
#include "Plugins/Vireo/sfx/sfx_lzh.h"

#define SFX_STORED (-1)

/* Decodes `size` bytes from the `packed` bytes at `at` of the program file into the sink:
 * kind SFX_STORED copies, else a decoder of sfx_lzh.h. NULL or the problem. */
const WCHAR* SfxDecodeMember(HANDLE file, unsigned long long at, unsigned long long packed,
                             unsigned long long size, int kind, int dictBits, int posBits, SfxSink* sink);

#endif
