/* A minimal pyconfig.h for 64-bit Windows (x64): what the configuration header
 * of a CPython built with MSVC defines for the headers Python.h brings in, so
 * the extension sources can be compiled for Windows on another system (see
 * scripts/cross_windows.sh). Not a full configuration: it covers the public
 * headers an extension includes, nothing of the interpreter's own build. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#if !defined(_WIN64)
#error "this pyconfig.h describes 64-bit Windows only"
#endif

/* Platform */
#define MS_WIN64
#define MS_WIN32
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD
#define PLATFORM "win32"
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#define Py_WINVER _WIN32_WINNT
#define Py_NTDDI 0x06020000

/* The interpreter is a DLL (python3X.dll); its API is imported from it. */
#ifndef Py_NO_ENABLE_SHARED
#define Py_ENABLE_SHARED 1
#endif
#define HAVE_DECLSPEC_DLL

/* Sizes of the LLP64 data model */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_DOUBLE 8
#define SIZEOF_FLOAT 4
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_HKEY 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
#define SIZEOF_PID_T SIZEOF_INT
#define ALIGNOF_SIZE_T 8
#define ALIGNOF_LONG 4
#define ALIGNOF_MAX_ALIGN_T 8
#define HAVE_LONG_LONG 1
#define PY_LONG_LONG long long
#define HAVE_LARGEFILE_SUPPORT

/* Types: ssize_t as MSVC's configuration declares it; pid_t is an int. */
#define HAVE_SSIZE_T 1
#if defined(_MSC_VER)
typedef __int64 ssize_t;
typedef int pid_t;
#else
#include <sys/types.h>
#endif
#define HAVE_WCHAR_H 1
#define HAVE_USABLE_WCHAR_T
#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_ERRNO_H 1
#define HAVE_FCNTL_H 1
#define HAVE_IO_H 1
#define HAVE_PROCESS_H 1
#define HAVE_DIRECT_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_STDLIB_H 1
#define STDC_HEADERS 1
#define HAVE_DYNAMIC_LOADING
#define HAVE_CLOCK
#define HAVE_STRFTIME
#define HAVE_PUTENV
#define HAVE_GETPID

/* Floating point */
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1
#define HAVE_COPYSIGN 1
#define HAVE_ROUND 1
#define HAVE_HYPOT 1
#define HAVE_ERF 1
#define HAVE_ERFC 1

/* Build options of the release interpreter */
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1
#define WORD_BIT 32

#endif /* Py_CONFIG_H */
