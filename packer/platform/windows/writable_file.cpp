#include "packer/platform/writable_file.h"

#include <windows.h>
// The header's names, not the macros for CreateFileW and ReplaceFileW; those are called by their W names.
#undef CreateFile
#undef ReplaceFile

#include <algorithm>
#include <atomic>

#include "packer/platform/windows/handle.h"
#include "packer/platform/windows/wide.h"

namespace sfxpack {

namespace {

// Windows' file systems hold names of up to 255 UTF-16 units.
constexpr std::size_t kLongestName = 255;
// A virus scanner may hold a fresh executable for a moment; the rename is tried again for about 2 s,
// counted by the clock, since one failing attempt may itself take a while.
constexpr ULONGLONG kRenamePatience = 2000;
constexpr DWORD kRenamePause = 100;

bool Failed(SystemFailure& failure)
{
    failure = FailureFromError(GetLastError());
    return false;
}

FILETIME FileTimeFromUnix(const timespec& time)
{
    // 100 ns units from 1601; a time before that becomes 1601 itself.
    std::int64_t units = static_cast<std::int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100 + 116444736000000000LL;
    std::uint64_t value = units < 0 ? 0 : static_cast<std::uint64_t>(units);
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

class WindowsWritableFile final : public WritableFile {
public:
    explicit WindowsWritableFile(Handle handle) : handle_(std::move(handle)) {}

    std::optional<std::size_t> Write(std::span<const std::uint8_t> bytes, SystemFailure& failure) override
    {
        // Sequential writes keep a position of their own, as WriteAt moves the system's.
        DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD put = 0;
        OVERLAPPED at = At(position_);
        if (!WriteFile(handle_.get(), bytes.data(), wanted, &put, &at)) {
            Failed(failure);
            return std::nullopt;
        }
        position_ += put;
        return put;
    }

    bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes, SystemFailure& failure) override
    {
        while (!bytes.empty()) {
            DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD put = 0;
            OVERLAPPED at = At(offset);
            if (!WriteFile(handle_.get(), bytes.data(), wanted, &put, &at))
                return Failed(failure);
            bytes = bytes.subspan(put);
            offset += put;
        }
        return true;
    }

    bool Flush(SystemFailure& failure) override { return FlushFileBuffers(handle_.get()) || Failed(failure); }

    bool SetModified(const timespec& modified, SystemFailure& failure) override
    {
        FILETIME time = FileTimeFromUnix(modified);
        return SetFileTime(handle_.get(), nullptr, nullptr, &time) || Failed(failure);
    }

    bool MakeReadOnly(SystemFailure& failure) override
    {
        FILE_BASIC_INFO basic{};
        if (!GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic))
            return Failed(failure);
        basic.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
        // Zero times are left as they are; the time SetModified gave stays.
        basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
        return SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic) || Failed(failure);
    }

    bool Close(SystemFailure& failure) override { return handle_.Close() || Failed(failure); }

private:
    static OVERLAPPED At(std::uint64_t offset)
    {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return at;
    }

    Handle handle_;
    std::uint64_t position_ = 0;
};

// A folder open so that it cannot be renamed or replaced while things are made inside it; what is made
// there is named by its path below it.
class WindowsWritableFolder final : public WritableFolder {
public:
    WindowsWritableFolder(Handle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

    bool MakeFolderIn(const std::string& name, SystemFailure& failure) override
    {
        return CreateDirectoryW(SystemPath(JoinPath(path_, name)).c_str(), nullptr) ||
               GetLastError() == ERROR_ALREADY_EXISTS || Failed(failure);
    }

    std::unique_ptr<WritableFolder> OpenFolderIn(const std::string& name, SystemFailure& failure) override
    {
        return OpenFolder(JoinPath(path_, name), false, failure);
    }

    std::unique_ptr<WritableFile> CreateFile(const std::string& name, SystemFailure& failure) override
    {
        // CREATE_NEW fails on anything that stands there, a link included, which is never followed.
        Handle file(CreateFileW(SystemPath(JoinPath(path_, name)).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) {
            Failed(failure);
            return nullptr;
        }
        return std::make_unique<WindowsWritableFile>(std::move(file));
    }

    // Opens `path` as a folder; `follow` whether a link at the path itself may lead to it.
    static std::unique_ptr<WritableFolder> OpenFolder(const std::string& path, bool follow, SystemFailure& failure)
    {
        // No FILE_SHARE_DELETE: nobody renames it, or puts a junction in its place, while it is open.
        DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        Handle folder(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, flags, nullptr));
        if (!folder) {
            Failed(failure);
            return nullptr;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(folder.get(), &information))
            return Failed(failure), nullptr;
        if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (!follow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
            failure = FailureFromError(ERROR_DIRECTORY);
            return nullptr;
        }
        return std::make_unique<WindowsWritableFolder>(std::move(folder), path);
    }

private:
    Handle handle_;
    std::string path_;
};

// The target's name cut short so that "." + name + ".XXXXXX" stays within the longest name, counted in
// UTF-16 units, never splitting a character.
std::wstring TemporaryStem(const std::string& targetName)
{
    constexpr std::size_t kAdded = std::char_traits<char>::length("..XXXXXX");
    std::wstring name = WideFromUtf8(targetName);
    std::size_t kept = std::min(name.size(), kLongestName - kAdded);
    if (kept > 0 && kept < name.size() && name[kept] >= 0xDC00 && name[kept] <= 0xDFFF)
        --kept;
    // Appended rather than L"." + ...: g++ 12 at -O3 reports a false overlap (-Wrestrict) in the latter.
    std::wstring stem = L".";
    stem.append(name, 0, kept);
    stem += L'.';
    return stem;
}

// Six characters that differ from one try, and one process, to the next.
std::wstring UniqueSuffix()
{
    static std::atomic<unsigned> counter{0};
    static const wchar_t kDigits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                         (static_cast<std::uint64_t>(counter++) * 0x9E3779B97F4A7C15ULL);
    std::wstring suffix;
    for (int i = 0; i < 6; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        suffix += kDigits[(seed >> 33) % 36];
    }
    return suffix;
}

}  // namespace

std::optional<TemporaryFile> CreateTemporaryFile(const std::string& folder, const std::string& targetName,
                                                 SystemFailure& failure)
{
    std::wstring stem = TemporaryStem(targetName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = stem;
        name += UniqueSuffix();
        std::string path = JoinPath(folder, Utf8FromWide(name));
        Handle file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            return TemporaryFile{std::make_unique<WindowsWritableFile>(std::move(file)), path};
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    Failed(failure);
    return std::nullopt;
}

bool ReplaceFile(const std::string& from, const std::string& to, SystemFailure& failure)
{
    std::wstring source = SystemPath(from);
    std::wstring target = SystemPath(to);
    ULONGLONG deadline = GetTickCount64() + kRenamePatience;
    while (true) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || GetTickCount64() >= deadline) {
            failure = FailureFromError(error);
            return false;
        }
        Sleep(kRenamePause);
    }
}

void RemoveFileQuietly(const std::string& path)
{
    std::wstring wide = SystemPath(path);
    if (DeleteFileW(wide.c_str()))
        return;
    // What extract made read-only, Windows will not delete until the attribute is gone; a link to a
    // folder goes as a folder does. Failures are not reported: this is clean-up.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(wide.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) && SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        DeleteFileW(wide.c_str());
}

void RemoveFolderQuietly(const std::string& path)
{
    RemoveDirectoryW(SystemPath(path).c_str());
}

std::unique_ptr<WritableFolder> WritableFolder::Open(const std::string& path, SystemFailure& failure)
{
    return WindowsWritableFolder::OpenFolder(path, true, failure);
}

bool MakeFolder(const std::string& path, SystemFailure& failure)
{
    return CreateDirectoryW(SystemPath(path).c_str(), nullptr) || Failed(failure);
}

}  // namespace sfxpack
