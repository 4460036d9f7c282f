// The format check of printf-like functions. On MinGW it must name gnu_printf: the C++ library
// formats through MinGW's own printf (with %zu and %lld), not through msvcrt's, which plain
// `printf` would check against. Clang knows only `printf`.
#pragma once

#if defined(__MINGW32__) && !defined(__clang__)
#define S3M2QRN_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define S3M2QRN_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#endif
