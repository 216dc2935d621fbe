// The edge between the packer's UTF-8 and Windows' UTF-16, for text and for paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "packer/platform/file_system.h"

namespace sfxpack {

// UTF-8 to UTF-16 and back; what cannot be converted becomes U+FFFD, so a name that Windows itself cannot
// spell in UTF-8 (an unpaired surrogate) shows as such and then cannot be found again, and is reported.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The same conversions with nothing replaced: nullopt for bytes that are not UTF-8 and for an unpaired
// surrogate, so that the caller can refuse the text instead.
std::optional<std::wstring> ExactWideFromUtf8(std::string_view text);
std::optional<std::string> ExactUtf8FromWide(std::wstring_view text);

// `path` as the wide-character functions take it: backslashes for slashes, and the long form "\\?\" of
// its full path where the short form would pass MAX_PATH, which the ordinary form cannot reach.
std::wstring SystemPath(const std::string& path);

// The full path of `wide` as GetFullPathNameW makes it ("..", "." and the current folder resolved); empty if
// the system cannot make one.
std::wstring FullPath(const std::wstring& wide);

// What a path names when it names no file but a device or a pipe (NUL, CON, COM1, "\\.\pipe\x", ...),
// told from the spelling alone, so that nothing has to be opened for it; nullopt for a file's path.
std::optional<FileKind> DeviceKindOf(const std::string& path);

// A Win32 error code as the platform layer reports it.
SystemFailure FailureFromError(unsigned long error);

}  // namespace sfxpack
