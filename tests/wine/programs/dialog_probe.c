// Makes the progress dialog from a launcher's own template, as the launcher does (CreateDialogParamA, so the
// text goes through the ANSI code page), and measures its static text in the font the dialog gave it:
//   dialog_probe.exe LAUNCHER REPORT
// writes to REPORT, one line each (tab-separated, texts as UTF-8 in hex):
//   dialog  CLIENTWIDTH CLIENTHEIGHT                 the dialog's client area, in pixels
//   item    LEFT TOP RIGHT BOTTOM                    the static's rectangle in the dialog's client area
//   text    HEX                                      the static's text as the system keeps it (GetWindowTextW)
//   font    FACEHEX HEIGHT FIXED MISSING             the face selected for WM_GETFONT's font, its height, 1 if
//                                                    it is fixed-pitch, and how many of the text's characters
//                                                    it has no glyph for
//   extent  WIDTH HEIGHT CLIENTWIDTH CLIENTHEIGHT    GetTextExtentPoint32W of the text in that font, and the
//                                                    static's client area
//   failed  STEP ERROR                               a step that did not work; nothing follows it
#include "report_file.h"

static Report Out;

static INT_PTR CALLBACK KeepDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)window, (void)wParam, (void)lParam;
    return message == WM_INITDIALOG;
}

static const char* WideToHex(char* hex, const WCHAR* text)
{
    char utf8[1024];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) == 0)
        utf8[0] = 0;
    return StringToHex(hex, utf8);
}

static int MissingGlyphs(HDC dc, const WCHAR* text, int length)
{
    WORD glyphs[256];
    if (length > 256 || GetGlyphIndicesW(dc, text, length, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        return -1;
    int missing = 0;
    for (int i = 0; i < length; ++i)
        missing += glyphs[i] == 0xFFFF;
    return missing;
}

static BOOL MeasureText(HWND item)
{
    char hex[2100];
    WCHAR text[256];
    int length = GetWindowTextW(item, text, 256);
    ReportLine(&Out, "text\t%s", WideToHex(hex, text));
    HFONT font = (HFONT)SendMessageW(item, WM_GETFONT, 0, 0);
    HDC dc = GetDC(item);
    if (font == NULL || dc == NULL) {
        ReportLine(&Out, "failed\tfont\t%lu", GetLastError());
        return FALSE;
    }
    HGDIOBJ previous = SelectObject(dc, font);
    WCHAR face[LF_FACESIZE] = L"";
    TEXTMETRICW metrics;
    SIZE extent;
    RECT client;
    BOOL ok = GetTextFaceW(dc, LF_FACESIZE, face) > 0 && GetTextMetricsW(dc, &metrics) &&
              GetTextExtentPoint32W(dc, text, length, &extent) && GetClientRect(item, &client);
    if (ok) {
        // TMPF_FIXED_PITCH set means a variable pitch, despite its name.
        ReportLine(&Out, "font\t%s\t%ld\t%d\t%d", WideToHex(hex, face), metrics.tmHeight,
                   (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, MissingGlyphs(dc, text, length));
        ReportLine(&Out, "extent\t%ld\t%ld\t%ld\t%ld", extent.cx, extent.cy, client.right, client.bottom);
    } else {
        ReportLine(&Out, "failed\tmeasure\t%lu", GetLastError());
    }
    SelectObject(dc, previous);
    ReleaseDC(item, dc);
    return ok;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance, (void)previous, (void)commandLine, (void)show;
    if (__argc != 3 || !ReportOpen(&Out, __argv[2]))
        return 2;
    HMODULE launcher = LoadLibraryExA(__argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    HWND dialog = launcher ? CreateDialogParamA(launcher, "IDD_EXTRACT", NULL, KeepDialog, 0) : NULL;
    HWND item = dialog ? GetWindow(dialog, GW_CHILD) : NULL;
    if (item == NULL) {
        ReportLine(&Out, "failed\t%s\t%lu", launcher ? "dialog" : "load", GetLastError());
        ReportClose(&Out);
        return 3;
    }
    RECT client, rect;
    GetClientRect(dialog, &client);
    GetWindowRect(item, &rect);
    MapWindowPoints(NULL, dialog, (POINT*)&rect, 2);
    ReportLine(&Out, "dialog\t%ld\t%ld", client.right, client.bottom);
    ReportLine(&Out, "item\t%ld\t%ld\t%ld\t%ld", rect.left, rect.top, rect.right, rect.bottom);
    BOOL measured = MeasureText(item);
    if (measured)
        ReportLine(&Out, "end");
    DestroyWindow(dialog);
    ReportClose(&Out);
    return measured ? 0 : 3;
}
