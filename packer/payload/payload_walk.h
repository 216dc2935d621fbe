// Collects the regular files of a payload folder, in the byte order of their relative UTF-8 paths, so
// the order never depends on the file system or the locale.
//
// Symbolic links are skipped, never followed, with a warning: a link may point outside the folder or
// back into it, and the bundle should hold what the folder holds. Other special files (pipes, sockets,
// devices) are skipped the same way. A folder with no file below it cannot be stored and is named in a
// warning, once for its outermost level.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sfxpack {

struct PayloadFile {
    std::vector<std::string> components;  // the relative path, one name per level, as the file system has it
    std::string relativePath;             // the same joined by '/', the sort key
    std::string sourcePath;               // for opening and for messages
    std::uint64_t size = 0;
    timespec modified{};
    bool ownerMayWrite = true;
};

struct PayloadWarning {
    std::string subject;
    std::string message;
};

struct Payload {
    std::vector<PayloadFile> files;
    // The folder itself and every folder below it that was listed, in the order visited: what a build tool
    // watches so that a file added or removed there is noticed.
    std::vector<std::string> folders;
    std::vector<PayloadWarning> warnings;
    // What below the folder cannot be read (a folder, a file's status): the walk goes on past each, so
    // that all of them can be named, and the payload cannot be packed.
    std::vector<PayloadWarning> errors;
};

// A Fault if the folder itself cannot be examined or is not a folder.
Payload WalkPayload(const std::string& folder);

}  // namespace sfxpack
