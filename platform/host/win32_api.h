// The part of the Win32 API that the launcher uses, declared for a Linux host and implemented by the
// simulated Windows (the sim_*.cpp files beside it) that the unit tests drive. Names, values and record layouts follow the
// platform's documentation; only pointer-sized fields are wider than on 32-bit Windows.
#ifndef PLATFORM_HOST_WIN32_API_H
#define PLATFORM_HOST_WIN32_API_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define WINAPIV

// The widths are fixed, not spelled with long, because long has 64 bits on 64-bit Linux and the
// 32-bit wraparound of DWORD arithmetic would be lost.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int INT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
// These are as wide as a pointer, so an address passed through wParam or lParam survives; storing
// it in a DWORD on a 64-bit host would drop the upper half.
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

typedef void* HANDLE;
// Distinct incomplete types make the compiler reject a window where a module is expected. HANDLE
// and HGLOBAL are plain void pointers and accept either without complaint.
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;
typedef INT_PTR (*FARPROC)(void);

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// All bits set, not null: a failed CreateFileA or FindFirstFileA has to be compared with this
// value, since a null test would take the failure for a handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// Compare with this before testing single bits: 0xFFFFFFFF & 0x10 is nonzero, so a missing path
// would otherwise pass for a directory.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
// Dispositions are alternatives, not flags: 1 | 2 gives 3, which is OPEN_EXISTING.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3

#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define STARTF_USESHOWWINDOW 0x00000001u
#define SW_SHOWDEFAULT 10
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u

#define WM_INITDIALOG 0x0110u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_KEYDOWN 0x0100u
#define WM_PAINT 0x000Fu
#define WM_COMMAND 0x0111u
#define PM_REMOVE 0x0001u
#define MB_ICONERROR 0x00000010u

// The id itself becomes the pointer value, so 10 turns into address 0xA, which must never be read
// as a string.
#define MAKEINTRESOURCEA(id) ((LPSTR)(uintptr_t)(WORD)(id))
// True up to 0xFFFF, and therefore for null too; 0x10000 >> 16 is 1, so that counts as a real
// string address.
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_DIALOG MAKEINTRESOURCEA(5)

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED OVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA;

typedef struct _STARTUPINFOA {
    // Set this with sizeof, not a literal: the wider pointers make the record 104 bytes on a
    // 64-bit host instead of 68.
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION;

typedef struct tagRECT {
    // Right and bottom lie just outside the rectangle, so width is right - left: a 1024-wide
    // desktop starting at 0 has right = 1024.
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// KERNEL32
LPSTR GetCommandLineA(void);
HMODULE GetModuleHandleA(LPCSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
void GetStartupInfoA(STARTUPINFOA* startupInfo);
// Not declared as non-returning, and the simulation does come back from it, so statements after
// the call still run under test.
void ExitProcess(UINT exitCode);
DWORD GetVersion(void);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resourceData);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
// A result above bufferLength is the size needed, not a length written, so both 0 and a too-large
// result mean the buffer holds no usable path.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* securityAttributes);
BOOL RemoveDirectoryA(LPCSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
HANDLE CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Success alone does not prove that everything was written; bytesWritten has to be compared with
// bytesToWrite.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* overlapped);
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(LPCSTR path);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* findData);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* findData);
BOOL FindClose(HANDLE search);
// Judges one byte without context, so text must be scanned from its start: under 932 the bytes 95
// 5C are one character, whose second byte is not a backslash.
BOOL IsDBCSLeadByte(BYTE testChar);
int lstrlenA(LPCSTR string);
LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
LPSTR lstrcatA(LPSTR destination, LPCSTR source);
int lstrcmpA(LPCSTR first, LPCSTR second);
// The count wraps at 2^32; unsigned subtraction still gives the elapsed time, as 0x00000005 -
// 0xFFFFFFFB is 10.
DWORD GetTickCount(void);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// USER32
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam);
BOOL DestroyWindow(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);
HWND GetDesktopWindow(void);
// Takes a width and height where GetWindowRect yields edges, so the size has to be computed first.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Returns nonzero for WM_QUIT as for other messages, so a loop has to look at the message field to
// notice it.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferLength);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// No buffer size is passed, so the caller must provide room for the longest possible result.
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);

#endif
