// Compiler- and platform-specific spellings, each behind one macro (MSVC, GCC,
// Clang; Windows, Linux, macOS). Plain C++, no Python.
#pragma once

// A symbol exported from the shared library (the module entry points).
#if defined(_WIN32) || defined(__CYGWIN__)
#define NV_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define NV_EXPORT __attribute__((visibility("default")))
#else
#define NV_EXPORT
#endif

// 1 when the target stores the low byte of a word first.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
#define NV_LITTLE_ENDIAN (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#elif defined(_WIN32)
#define NV_LITTLE_ENDIAN 1  // every Windows target (x86, x64, ARM64) is little-endian
#else
#error "unknown byte order: define NV_LITTLE_ENDIAN to 0 or 1"
#endif
