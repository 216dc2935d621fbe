// Shared by the Wine test programs: a report is a file of lines, fields separated by tabs. Free text
// (paths, command lines, window texts) goes in as hex of its bytes, so blanks, tabs, quotes and
// double-byte names reach the test unchanged.
#ifndef WINE_PROGRAMS_REPORT_FILE_H
#define WINE_PROGRAMS_REPORT_FILE_H

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

typedef struct {
    HANDLE file;
} Report;

// Opens with FILE_SHARE_READ so the test can read a report while the program is still writing it.
static inline BOOL ReportOpen(Report* report, const char* path)
{
    report->file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               NULL);
    return report->file != INVALID_HANDLE_VALUE;
}

// Every line is written on its own, unbuffered, so a program that is killed still leaves what it saw.
// Nothing is flushed to the disk: that can stall for a second on a busy machine, and a watcher must not.
static inline void ReportWrite(Report* report, const char* text)
{
    DWORD written;
    if (report->file == INVALID_HANDLE_VALUE)
        return;
    WriteFile(report->file, text, (DWORD)strlen(text), &written, NULL);
}

static inline void ReportLine(Report* report, const char* format, ...)
{
    char line[8192];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line - 2, format, arguments);
    va_end(arguments);
    if (length < 0 || length > (int)sizeof line - 3)
        length = (int)sizeof line - 3;
    line[length] = '\n';
    line[length + 1] = 0;
    ReportWrite(report, line);
}

static inline void ReportClose(Report* report)
{
    if (report->file != INVALID_HANDLE_VALUE)
        CloseHandle(report->file);
    report->file = INVALID_HANDLE_VALUE;
}

// Writes the hex of `length` bytes into `out`, which holds 2 * length + 1 bytes.
static inline const char* ToHex(char* out, const void* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned char* in = (const unsigned char*)bytes;
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
    out[2 * length] = 0;
    return out;
}

static inline const char* StringToHex(char* out, const char* text)
{
    return ToHex(out, text, strlen(text));
}

// Reads a whole small file into `buffer` (zero-terminated); the length, or -1 when it cannot be read.
static inline int ReadSmallFile(const char* path, char* buffer, int size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer, (DWORD)size - 1, &got, NULL);
    CloseHandle(file);
    if (!ok)
        return -1;
    buffer[got] = 0;
    return (int)got;
}

static inline BOOL FileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Creates an empty marker file that the test waits for.
static inline void TouchFile(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// Polls for a file that the test creates; FALSE when it did not come within the bound.
static inline BOOL WaitForFile(const char* path, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!FileExists(path)) {
        if (GetTickCount() - start >= timeoutMs)
            return FALSE;
        Sleep(10);
    }
    return TRUE;
}

#endif
