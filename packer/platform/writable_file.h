// Files the packer makes: a bundle's temporary file beside its target, renamed into place once complete,
// and the files and folders that `extract` creates, each opened so that no link leads the writing elsewhere.
// Paths and names are UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "packer/platform/file_system.h"

namespace sfxpack {

// A file open for writing; the destructor closes it if Close was not called.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes some of `bytes` at the end; how many, or nullopt (failure.interrupted if a signal cut it short).
    virtual std::optional<std::size_t> Write(std::span<const std::uint8_t> bytes, SystemFailure& failure) = 0;
    // Overwrites `bytes` at `offset`, all of them or fails.
    virtual bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes, SystemFailure& failure) = 0;
    // Waits until what was written is on the disk.
    virtual bool Flush(SystemFailure& failure) = 0;
    virtual bool SetModified(const timespec& modified, SystemFailure& failure) = 0;
    virtual bool MakeReadOnly(SystemFailure& failure) = 0;
    virtual bool Close(SystemFailure& failure) = 0;
};

struct TemporaryFile {
    std::unique_ptr<WritableFile> file;
    std::string path;
};

// A new, empty file in `folder` named after `targetName`, readable and runnable as an ordinary program is.
std::optional<TemporaryFile> CreateTemporaryFile(const std::string& folder, const std::string& targetName,
                                                 SystemFailure& failure);

// Puts `from` in the place of `to`, replacing what is there, in one step.
bool ReplaceFile(const std::string& from, const std::string& to, SystemFailure& failure);

// Removes the file (or link) `path`, read-only or not, as clean-up: a failure is not reported.
void RemoveFileQuietly(const std::string& path);

// Removes the empty folder `path`, as clean-up: a failure is not reported.
void RemoveFolderQuietly(const std::string& path);

// A folder open for making things inside it, named relative to it.
class WritableFolder {
public:
    // Opens the folder `path`.
    static std::unique_ptr<WritableFolder> Open(const std::string& path, SystemFailure& failure);
    virtual ~WritableFolder() = default;
    // Makes the folder `name` inside this one; true too if something of that name is there already.
    virtual bool MakeFolderIn(const std::string& name, SystemFailure& failure) = 0;
    // Opens the folder `name` inside this one; failure.notFolder if something else, or a link, stands there.
    virtual std::unique_ptr<WritableFolder> OpenFolderIn(const std::string& name, SystemFailure& failure) = 0;
    // A new file `name` inside this one; failure if anything, or a link, stands there already.
    virtual std::unique_ptr<WritableFile> CreateFile(const std::string& name, SystemFailure& failure) = 0;
};

// Makes the folder `path`.
bool MakeFolder(const std::string& path, SystemFailure& failure);

}  // namespace sfxpack
