// Files as the packer sees them, whatever system holds them: what a path names, and a file open for reading.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfxpack {

enum class FileKind { Missing, Regular, Folder, SymbolicLink, Fifo, Socket, CharacterDevice, BlockDevice, Other };

// Whether a link at `path` itself is looked at (NoFollow) or the file it leads to.
enum class Links { Follow, NoFollow };

struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    timespec modified{};
    bool readOnly = false;  // the owner may not write it: what the archive's read-only attribute says
};

// Why a call failed: the system's error number, which SystemError words, and what the caller acts on.
struct SystemFailure {
    int error = 0;
    bool missing = false;      // nothing is at the path
    bool link = false;         // a link stood where Links::NoFollow refused one
    bool interrupted = false;  // a signal cut the call short; it may be made again
    bool notFolder = false;    // a folder was needed, and something else or a link stood there
};

std::optional<FileStatus> StatusOf(const std::string& path, Links links, SystemFailure& failure);

// A path cut before its last component: "a/b/c" gives "a/b" and "c", "c" gives "" and "c", "/c" gives "/"
// and "c". The system's separators count ('/', and on Windows '\\' and a drive's "C:" too).
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts SplitPath(const std::string& path);

// `name` below `folder`, joined with the separator the folder's spelling already uses (on Windows "a\\"
// and "a" give "a\\name", "a/b" gives "a/b/name"), so that messages name paths as the user typed them.
std::string JoinPath(const std::string& folder, const std::string& name);

// `path` with the system's folder separators written as '/', the one separator that every build tool reads
// the same way (a backslash is Make's escape); on Windows '\\' becomes '/', elsewhere the path is as it is.
std::string ForwardSlashed(const std::string& path);

// The absolute path of `path` with every link, "..", short name and spelling resolved, as the system
// spells it.
std::optional<std::string> FinalPath(const std::string& path, SystemFailure& failure);

// What makes a file the same file whichever path leads to it: its volume and its number there.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path, SystemFailure& failure);

// The names in `folder`, without "." and "..", in no particular order.
std::optional<std::vector<std::string>> NamesIn(const std::string& folder, SystemFailure& failure);

// A file open for reading; the destructor closes it, which for a file only read cannot lose anything.
class ReadableFile {
public:
    // Opened so that not even a FIFO that took the path's place makes the open wait.
    static std::unique_ptr<ReadableFile> Open(const std::string& path, Links links, SystemFailure& failure);
    virtual ~ReadableFile() = default;

    virtual std::optional<FileStatus> Status(SystemFailure& failure) const = 0;
    // Up to out.size() bytes from `offset`, or from where the last Read ended; 0 at the end.
    virtual std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out,
                                              SystemFailure& failure) const = 0;
    virtual std::optional<std::size_t> Read(std::span<std::uint8_t> out, SystemFailure& failure) = 0;
};

}  // namespace sfxpack
