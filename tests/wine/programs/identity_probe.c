// Reads back what a bundle says about itself through Windows' own APIs, without starting it:
//   identity_probe.exe BUNDLE REPORT
// writes to REPORT, one line each (tab-separated, texts as hex of their bytes):
//   actctx  ok RUNLEVEL UIACCESS   or  actctx  failed ERROR   (CreateActCtxA on resource 1, QueryActCtxW)
//   fixed   FILEVERSION PRODUCTVERSION OS TYPE        (from VerQueryValueA "\")
//   translation LANGUAGE CODEPAGE
//   string  NAME HEXVALUE                              (every field VerQueryValueA finds in 041104B0, in the
//                                                       process's ANSI code page)
//   version none                                       (GetFileVersionInfoA found nothing)
//   icons   COUNT                                      (ExtractIconExA with index -1)
//   large   WIDTH HEIGHT   and   small WIDTH HEIGHT    (of icon 0, from GetIconInfo's bitmaps)
#include "report_file.h"

#include <shellapi.h>

static Report Out;

static void ReadActivationContext(const char* bundle)
{
    ACTCTXA context;
    ZeroMemory(&context, sizeof context);
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = bundle;
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE handle = CreateActCtxA(&context);
    if (handle == INVALID_HANDLE_VALUE) {
        ReportLine(&Out, "actctx\tfailed\t%lu", GetLastError());
        return;
    }
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level;
    SIZE_T needed = 0;
    ZeroMemory(&level, sizeof level);
    if (!QueryActCtxW(0, handle, NULL, RunlevelInformationInActivationContext, &level, sizeof level, &needed))
        ReportLine(&Out, "actctx\tqueryfailed\t%lu", GetLastError());
    else
        ReportLine(&Out, "actctx\tok\t%d\t%lu", (int)level.RunLevel, level.UiAccess);
    ReleaseActCtx(handle);
}

static void ReadVersion(const char* bundle)
{
    static const char* const names[] = {"CompanyName", "FileDescription", "FileVersion", "ProductName",
                                        "ProductVersion", "LegalCopyright", "OriginalFilename"};
    static BYTE data[65536];
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(bundle, &ignored);
    if (size == 0 || size > sizeof data || !GetFileVersionInfoA(bundle, 0, size, data)) {
        ReportLine(&Out, "version\tnone");
        return;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && length >= sizeof *fixed)
        ReportLine(&Out, "fixed\t%lu.%lu.%lu.%lu\t%lu.%lu.%lu.%lu\t%lu\t%lu", fixed->dwFileVersionMS >> 16,
                   fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                   fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                   fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF, fixed->dwFileOS,
                   fixed->dwFileType);
    WORD* translation = NULL;
    if (VerQueryValueA(data, "\\VarFileInfo\\Translation", (void**)&translation, &length) && length >= 4)
        ReportLine(&Out, "translation\t%u\t%u", translation[0], translation[1]);
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        char query[128];
        static char hex[2 * 4096 + 1];
        char* value = NULL;
        snprintf(query, sizeof query, "\\StringFileInfo\\041104B0\\%s", names[i]);
        if (VerQueryValueA(data, query, (void**)&value, &length) && strlen(value) <= 4096)
            ReportLine(&Out, "string\t%s\t%s", names[i], StringToHex(hex, value));
    }
}

static void ReportIconSize(const char* which, HICON icon)
{
    ICONINFO info;
    BITMAP bitmap;
    if (!icon || !GetIconInfo(icon, &info)) {
        ReportLine(&Out, "%s\tnone", which);
        return;
    }
    HBITMAP shown = info.hbmColor ? info.hbmColor : info.hbmMask;
    if (GetObjectA(shown, sizeof bitmap, &bitmap))
        ReportLine(&Out, "%s\t%ld\t%ld", which, bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

static void ReadIcons(const char* bundle)
{
    ReportLine(&Out, "icons\t%u", ExtractIconExA(bundle, -1, NULL, NULL, 0));
    HICON large = NULL, small = NULL;
    ExtractIconExA(bundle, 0, &large, &small, 1);
    ReportIconSize("large", large);
    ReportIconSize("small", small);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    if (__argc != 3 || !ReportOpen(&Out, __argv[2]))
        return 2;
    ReadActivationContext(__argv[1]);
    ReadVersion(__argv[1]);
    ReadIcons(__argv[1]);
    ReportLine(&Out, "end");
    CloseHandle(Out.file);
    return 0;
}
