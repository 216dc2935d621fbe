#include "packer/platform/file_system.h"

#include <windows.h>

#include <algorithm>

#include "packer/platform/windows/handle.h"
#include "packer/platform/windows/wide.h"

namespace sfxpack {

namespace {

// Windows counts in 100 ns from 1601; the packer in seconds and nanoseconds from 1970.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000LL;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;

timespec UnixFromFileTime(const FILETIME& time)
{
    std::int64_t units = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                   time.dwLowDateTime) -
                         kUnixEpochInFileTime;
    std::int64_t seconds = units / kFileTimeUnitsPerSecond;
    std::int64_t rest = units % kFileTimeUnitsPerSecond;
    if (rest < 0) {
        rest += kFileTimeUnitsPerSecond;
        --seconds;
    }
    timespec unix{};
    unix.tv_sec = static_cast<std::time_t>(seconds);
    unix.tv_nsec = static_cast<long>(rest * 100);
    return unix;
}

// Symbolic links and junctions lead elsewhere ("name surrogates"); other reparse points (deduplicated or
// cloud files) hold the file's own contents and are files like any other.
bool LeadsElsewhere(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

FileStatus StatusFrom(DWORD attributes, DWORD tag, std::uint64_t size, const FILETIME& modified)
{
    FileStatus status;
    if (LeadsElsewhere(attributes, tag))
        status.kind = FileKind::SymbolicLink;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        status.kind = FileKind::Folder;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
        status.kind = FileKind::CharacterDevice;
    else
        status.kind = FileKind::Regular;  // hidden, system and archive files alike
    status.size = status.kind == FileKind::Regular ? size : 0;
    status.modified = UnixFromFileTime(modified);
    status.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return status;
}

// Opens what `path` names, sharing it with every other opener, so that nothing sfxpack only reads or looks at
// is locked against its owner.
Handle OpenShared(const std::wstring& path, DWORD access, DWORD flags)
{
    return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
}

// The reparse tag of what stands at `path`, read from its folder's listing, which opens nothing.
DWORD ReparseTagOf(const std::wstring& path)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    return found.dwReserved0;
}

std::optional<FileStatus> StatusOfHandle(HANDLE handle, SystemFailure& failure)
{
    // The final word on what an open handle is: a console or a pipe is no file, whatever its name said.
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        FileStatus status;
        status.kind = type == FILE_TYPE_CHAR ? FileKind::CharacterDevice : FileKind::Fifo;
        return status;
    }
    if (type != FILE_TYPE_DISK) {
        FileStatus status;
        status.kind = FileKind::Other;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    DWORD tag = 0;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tagInformation{};
        // Without the tag, a reparse point is taken for a link: skipped rather than followed.
        tag = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagInformation, sizeof tagInformation)
                  ? tagInformation.ReparseTag
                  : IO_REPARSE_TAG_SYMLINK;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return StatusFrom(information.dwFileAttributes, tag, size, information.ftLastWriteTime);
}

class WindowsReadableFile final : public ReadableFile {
public:
    explicit WindowsReadableFile(Handle handle) : handle_(std::move(handle)) {}

    std::optional<FileStatus> Status(SystemFailure& failure) const override
    {
        return StatusOfHandle(handle_.get(), failure);
    }

    std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out,
                                      SystemFailure& failure) const override
    {
        // One call reads at most a DWORD's worth; the callers loop.
        DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle_.get(), out.data(), wanted, &got, &at)) {
            DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                return 0;
            failure = FailureFromError(error);
            return std::nullopt;
        }
        return got;
    }

    std::optional<std::size_t> Read(std::span<std::uint8_t> out, SystemFailure& failure) override
    {
        // A position of its own, as positioned reads of a synchronous handle move the system's.
        std::optional<std::size_t> got = ReadAt(position_, out, failure);
        if (got)
            position_ += *got;
        return got;
    }

private:
    Handle handle_;
    std::uint64_t position_ = 0;
};

}  // namespace

std::optional<FileStatus> StatusOf(const std::string& path, Links links, SystemFailure& failure)
{
    if (std::optional<FileKind> device = DeviceKindOf(path)) {
        FileStatus status;
        status.kind = *device;
        return status;
    }
    std::wstring wide = SystemPath(path);
    // The attributes come from the folder's entry: nothing is opened that could make the call wait.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return StatusFrom(data.dwFileAttributes, 0, size, data.ftLastWriteTime);
    // A reparse point whose tag the listing does not tell (Wine's links) is taken for a link.
    DWORD tag = ReparseTagOf(wide);
    if (tag == 0)
        tag = IO_REPARSE_TAG_SYMLINK;
    if (links == Links::NoFollow || !LeadsElsewhere(data.dwFileAttributes, tag))
        return StatusFrom(data.dwFileAttributes, tag, size, data.ftLastWriteTime);
    // A link to be followed: what the system finds at its end.
    Handle target = OpenShared(wide, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (!target) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    return StatusOfHandle(target.get(), failure);
}

std::optional<std::vector<std::string>> NamesIn(const std::string& folder, SystemFailure& failure)
{
    std::wstring pattern = SystemPath(folder);
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    std::vector<std::string> names;
    DWORD error = ERROR_SUCCESS;
    while (error == ERROR_SUCCESS) {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8FromWide(name));
        if (!FindNextFileW(search, &found))
            error = GetLastError();
    }
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        failure = FailureFromError(error);
        return std::nullopt;
    }
    return names;
}

std::unique_ptr<ReadableFile> ReadableFile::Open(const std::string& path, Links links, SystemFailure& failure)
{
    // A device or a pipe is refused before it is opened, since opening a port or a busy pipe may wait.
    if (DeviceKindOf(path)) {
        failure = FailureFromError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == Links::NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle handle = OpenShared(SystemPath(path), GENERIC_READ, flags);
    if (!handle) {
        failure = FailureFromError(GetLastError());
        return nullptr;
    }
    if (links == Links::NoFollow) {
        BY_HANDLE_FILE_INFORMATION opened{};
        std::optional<FileStatus> status = StatusOfHandle(handle.get(), failure);
        if (status && status->kind == FileKind::SymbolicLink) {
            failure = FailureFromError(ERROR_CANT_ACCESS_FILE);
            failure.link = true;
            return nullptr;
        }
        // Another reparse point (a deduplicated or cloud file) opened as such would give its reparse data,
        // not its content: it is opened again the ordinary way, and must still be the same file.
        if (GetFileInformationByHandle(handle.get(), &opened) &&
            (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            Handle content = OpenShared(SystemPath(path), GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
            BY_HANDLE_FILE_INFORMATION reopened{};
            if (!content || !GetFileInformationByHandle(content.get(), &reopened)) {
                failure = FailureFromError(GetLastError());
                return nullptr;
            }
            if (reopened.dwVolumeSerialNumber != opened.dwVolumeSerialNumber ||
                reopened.nFileIndexHigh != opened.nFileIndexHigh || reopened.nFileIndexLow != opened.nFileIndexLow) {
                failure = FailureFromError(ERROR_CANT_ACCESS_FILE);
                failure.link = true;  // what the path leads to changed in between: it leads elsewhere now
                return nullptr;
            }
            handle = std::move(content);
        }
    }
    return std::make_unique<WindowsReadableFile>(std::move(handle));
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// How much of `path` is its root: "C:\", "\\server\share\", "\\?\C:\", "\", "C:", or nothing.
std::size_t RootLength(const std::string& path)
{
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        IsSeparator(path[3])) {
        std::string rest = path.substr(4);
        if (rest.size() >= 2 && rest[1] == ':')
            return 4 + 2 + (rest.size() > 2 && IsSeparator(rest[2]) ? 1 : 0);
        if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\" || rest.substr(0, 4) == "UNC/")) {
            std::size_t server = path.find_first_of("/\\", 8);
            std::size_t share = server == std::string::npos ? server : path.find_first_of("/\\", server + 1);
            return share == std::string::npos ? path.size() : share + 1;
        }
        std::size_t volume = path.find_first_of("/\\", 4);
        return volume == std::string::npos ? path.size() : volume + 1;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t server = path.find_first_of("/\\", 2);
        std::size_t share = server == std::string::npos ? server : path.find_first_of("/\\", server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    if (path.size() >= 2 && path[1] == ':')
        return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

PathParts SplitPath(const std::string& path)
{
    std::size_t root = RootLength(path);
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos || cut < root) {
        // Nothing but the root before the name: "C:name", "C:\name", "\name".
        return {path.substr(0, root), path.substr(root)};
    }
    std::size_t end = cut;
    while (end > root && IsSeparator(path[end - 1]))
        --end;
    return {path.substr(0, std::max(end, root)), path.substr(cut + 1)};
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || IsSeparator(folder.back()) || (folder.size() == 2 && folder[1] == ':'))
        return folder + name;  // nothing to add, or a drive's "C:", whose current folder the name is relative to
    std::size_t last = folder.find_last_of("/\\");
    return folder + (last == std::string::npos ? '\\' : folder[last]) + name;
}

std::string ForwardSlashed(const std::string& path)
{
    std::string spelled = path;
    std::replace(spelled.begin(), spelled.end(), '\\', '/');
    return spelled;
}

std::optional<std::string> FinalPath(const std::string& path, SystemFailure& failure)
{
    Handle handle = OpenShared(SystemPath(path), FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    std::wstring final(MAX_PATH, L'\0');
    while (true) {
        DWORD got = GetFinalPathNameByHandleW(handle.get(), final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got == 0)
            break;
        if (got < final.size()) {
            final.resize(got);
            return Utf8FromWide(final);
        }
        final.resize(got + 1);
    }
    // Wine answers no final path longer than MAX_PATH: the full path then, with ".." and spelling resolved
    // but links not; the callers compare folders by identity, which still sees case and short names.
    std::wstring full = FullPath(SystemPath(path));
    if (full.empty()) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    return Utf8FromWide(full);
}

std::optional<FileIdentity> IdentityOf(const std::string& path, SystemFailure& failure)
{
    Handle handle = OpenShared(SystemPath(path), FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &information)) {
        failure = FailureFromError(GetLastError());
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace sfxpack
