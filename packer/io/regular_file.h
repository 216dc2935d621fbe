// Opening a file that is to be read, so that no operand can make the tool wait: a FIFO blocks its
// opener until a writer comes, and a device or a socket is never meant as input. Every file that sfxpack
// reads is opened here. What a path names is told first from its status and checked again on the open
// descriptor, so a path swapped in between is caught too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "packer/base/result.h"
#include "packer/platform/file_system.h"

namespace sfxpack {

// What `path` names; a Fault if its status cannot be read for a reason other than its absence.
FileKind KindOf(const std::string& path, Links links);

// "a symbolic link", "a FIFO (named pipe)", ... for messages.
std::string Describe(FileKind kind);

struct OpenedFile {
    std::shared_ptr<ReadableFile> file;
    std::uint64_t size = 0;
};

// `path` open for reading if it is a regular file; otherwise what is wrong, as a message without the path.
// With Links::NoFollow a link is refused rather than read through.
Result<OpenedFile> TryOpenRegularFile(const std::string& path, Links links = Links::Follow);

// The same, with a Fault that names `path`.
OpenedFile OpenRegularFile(const std::string& path, Links links = Links::Follow);

// Why `path` cannot be opened for reading now, or nullopt if it can; it is closed again at once.
std::optional<std::string> ProblemOpening(const std::string& path, Links links);

}  // namespace sfxpack
