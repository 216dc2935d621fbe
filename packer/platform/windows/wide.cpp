#include "packer/platform/windows/wide.h"

#include <windows.h>

#include "packer/base/ascii_case.h"

namespace sfxpack {

namespace {

// `flags` 0 replaces what cannot be converted with U+FFFD; MB_ERR_INVALID_CHARS and WC_ERR_INVALID_CHARS
// make the conversion fail instead. Both sizes are 0 for empty text, which converts to empty text.
std::optional<std::wstring> ToWide(std::string_view text, DWORD flags)
{
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::optional<std::string> ToUtf8(std::wstring_view text, DWORD flags)
{
    if (text.empty())
        return std::string();
    int size = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    if (size <= 0)
        return std::nullopt;
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) { return ToWide(text, 0).value_or(std::wstring()); }

std::string Utf8FromWide(std::wstring_view text) { return ToUtf8(text, 0).value_or(std::string()); }

std::optional<std::wstring> ExactWideFromUtf8(std::string_view text) { return ToWide(text, MB_ERR_INVALID_CHARS); }

std::optional<std::string> ExactUtf8FromWide(std::wstring_view text) { return ToUtf8(text, WC_ERR_INVALID_CHARS); }

namespace {

// Below this, every function takes the ordinary form; CreateDirectoryW stops 12 units short of MAX_PATH.
constexpr std::size_t kLongestShortForm = MAX_PATH - 12;

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Windows (before 11) takes these as devices in every folder, also with an extension ("nul.txt") and
// blanks before it.
bool IsDeviceName(std::string_view name)
{
    std::string base = AsciiUppered(name.substr(0, name.find('.')));
    while (!base.empty() && (base.back() == ' '))
        base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (!base.starts_with("COM") && !base.starts_with("LPT"))
        return false;
    // A digit, or one of the superscripts that Windows takes for digits here (as the payload's rule does).
    std::string_view digit = std::string_view(base).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

std::wstring Backslashed(const std::string& path)
{
    std::wstring wide = WideFromUtf8(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

std::wstring LongForm(const std::wstring& full)
{
    if (StartsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A name such as CON that a folder really holds (made through "\\?\", or by another system sharing the
// disk) is that entry when it comes from a listing, as in the payload walk; the ordinary form would reach the
// device instead, so such a path is given in the long form, which takes names as they stand. Empty when the
// folder holds no such entry, and the path then means the device.
std::wstring ListedEntryForm(const std::wstring& wide)
{
    std::size_t cut = wide.find_last_of(L"\\:");
    if (cut == std::wstring::npos || wide[cut] != L'\\' || cut + 1 == wide.size())
        return {};
    std::wstring folder = FullPath(wide.substr(0, cut + 1));
    if (folder.empty())
        return {};
    if (folder.back() != L'\\')
        folder += L'\\';
    std::wstring entry = LongForm(folder + wide.substr(cut + 1));
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(entry.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    FindClose(search);
    return entry;
}

std::string LastComponent(const std::string& spelled)
{
    std::size_t cut = spelled.find_last_of("\\/:");
    return cut == std::string::npos ? spelled : spelled.substr(cut + 1);
}

}  // namespace

std::wstring FullPath(const std::wstring& wide)
{
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size)
        return {};
    full.resize(got);
    return full;
}

std::wstring SystemPath(const std::string& path)
{
    std::wstring wide = Backslashed(path);
    if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\"))
        return wide;
    if (IsDeviceName(LastComponent(path))) {
        std::wstring listed = ListedEntryForm(wide);
        if (!listed.empty())
            return listed;
    }
    if (wide.size() < kLongestShortForm)
        return wide;
    std::wstring full = FullPath(wide);
    if (full.empty())
        return wide;  // the call that takes the path reports what is wrong with it
    return LongForm(full);
}

std::optional<FileKind> DeviceKindOf(const std::string& path)
{
    std::string spelled = path;
    for (char& c : spelled)
        if (c == '/')
            c = '\\';
    std::string upper = AsciiUppered(spelled);
    if (upper.starts_with("\\\\.\\PIPE\\") || upper.starts_with("\\\\?\\PIPE\\"))
        return FileKind::Fifo;
    // "\\.\" reaches the device namespace: drives, volumes, consoles, ports. "\\?\" leads to files.
    if (upper.starts_with("\\\\.\\"))
        return FileKind::CharacterDevice;
    if (upper.starts_with("\\\\?\\"))
        return std::nullopt;
    std::size_t cut = spelled.find_last_of("\\:");
    if (IsDeviceName(cut == std::string::npos ? spelled : spelled.substr(cut + 1)) &&
        ListedEntryForm(Backslashed(path)).empty())
        return FileKind::CharacterDevice;
    return std::nullopt;
}

SystemFailure FailureFromError(unsigned long error)
{
    SystemFailure failure;
    failure.error = static_cast<int>(error);
    failure.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    failure.notFolder = error == ERROR_DIRECTORY;
    return failure;
}

}  // namespace sfxpack
