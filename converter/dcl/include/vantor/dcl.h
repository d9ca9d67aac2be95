// implode and explode of the PKWARE Data Compression Library stream format, with the
// library's calling convention: the caller hands in a read and a write callback, a work
// area and an opaque parameter that is passed back to both callbacks.
//
// Stream: byte 0 is the literal mode (0 binary, 1 ASCII), byte 1 the dictionary size as a
// bit count (4, 5 or 6 for 1024, 2048 or 4096 bytes), then tokens packed from the low bit
// of each byte: a 0 bit and a literal, or a 1 bit, a length code with extra bits and a
// distance code with its low bits; the length 519 ends the stream.
//
// On the Windows build these two functions are the exports of IMPLODE.DLL at ordinals 3
// (dcl_implode) and 2 (dcl_explode), imported by ordinal; natively they are linked in.
#pragma once

#include <cstddef>

extern "C" {

// Fills buf with up to *size bytes and returns how many it wrote; 0 ends the input.
typedef unsigned int (*DclReadFn)(char* buf, unsigned int* size, void* param);
// Takes *size bytes from buf.
typedef void (*DclWriteFn)(char* buf, unsigned int* size, void* param);

// Packs everything read() gives until it returns 0. *type is DCL_BINARY or DCL_ASCII,
// *dict_size 1024, 2048 or 4096. work_buf: DCL_IMPLODE_WORK_SIZE bytes of the caller's.
unsigned int dcl_implode(DclReadFn read, DclWriteFn write, char* work_buf, void* param, unsigned int* type,
                         unsigned int* dict_size);
// Unpacks one stream; work_buf: DCL_EXPLODE_WORK_SIZE bytes. Reading stops at the end code.
unsigned int dcl_explode(DclReadFn read, DclWriteFn write, char* work_buf, void* param);

}  // extern "C"

enum : unsigned int { DCL_BINARY = 0, DCL_ASCII = 1 };
enum : unsigned int {
    DCL_NO_ERROR = 0,
    DCL_INVALID_DICTSIZE = 1,
    DCL_INVALID_MODE = 2,
    DCL_BAD_DATA = 3,  // also: the input ended before the end code
    DCL_ABORT = 4,
};
inline constexpr std::size_t DCL_IMPLODE_WORK_SIZE = 36312;
inline constexpr std::size_t DCL_EXPLODE_WORK_SIZE = 12596;
