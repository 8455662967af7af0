// Win32 subset for POSIX: the handle types, constants and module, resource and
// shell functions that Veloxa's modules use. Handles are opaque pointers as on
// Windows; a module handle names a shared object loaded through this layer.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define PASCAL
#define VX_EXPORT __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned char BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const char* LPCTSTR;
typedef char* LPTSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;

#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name

DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HBITMAP);
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;
// The generic procedure type; callers cast it to the entry's real signature
// (void() is the type compilers accept as the neutral function pointer).
typedef void(WINAPI* FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define SW_SHOW 5

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u

// ShellExecuteA results of 32 or less are errors.
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)

// Modules. A Windows module name ("A3DLIB.dll", "Veloxa.api") is mapped to the
// file built for it: ".dll" becomes ".so", other names stay as they are. A bare
// name is searched in the host executable's folder first, then on the system's
// library path; a name with a directory is loaded from there.
VX_EXPORT HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
VX_EXPORT HMODULE LoadLibraryA(LPCSTR name);
VX_EXPORT BOOL FreeLibrary(HMODULE module);
VX_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Finds a loaded module by file name (mapped as above); null name: the host executable.
VX_EXPORT HMODULE GetModuleHandleA(LPCSTR name);
// Writes the module's full path (truncated to size - 1 characters and NUL-ended);
// null module: the host executable. Returns the number of characters written, 0 on failure.
VX_EXPORT DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Resources: bitmaps compiled into the module that asks for them (see vx_resource.h).
VX_EXPORT HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
VX_EXPORT BOOL DeleteObject(HGDIOBJ object);

// Opens a file with the desktop's document opener, through the UI service; no
// shell command line is built. Returns a value above 32 on success.
VX_EXPORT HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                  INT show_command);

// A message box through the UI service; IDCANCEL when no provider is installed.
VX_EXPORT int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The profile: settings by section and key, as win.ini holds them on Windows.
// It lives in the process: the host application writes the settings its
// command line asks for, and libraries read them. Names are case-insensitive.
// GetProfileIntA gives the key's leading decimal number (0 when it has none,
// or when it is negative), or `default_value` when the key is not set.
VX_EXPORT UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value);
// Sets the key; a null value removes it, a null key the whole section.
VX_EXPORT BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);
