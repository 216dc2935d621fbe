/*
 * Walks a folder tree depth first and gathers files, listed folders, warnings and errors in one
 * Payload. WalkPayload throws if the starting folder is unusable; further down, Walker records a
 * problem and goes on. The recursion shares one stack of path components, and the result of each
 * Visit tells the folder above whether to report the one below as empty.
 */
#include "packer/payload/payload_walk.h"

#include <algorithm>

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/file_system.h"
#include "packer/platform/interruption.h"

namespace sfxpack {

namespace {

// Also serves as a mark: Visit finds earlier warnings of this kind by comparing their text, so no
// other warning may use the same words.
const char* const kEmptyFolder = "holds no files: skipped, since a bundle cannot store an empty folder";

class Walker {
public:
    explicit Walker(Payload& payload) : payload_(payload) {}

    // Returns whether any file was found below `path`.
    bool Visit(const std::string& path, std::vector<std::string>& components)
    {
        SystemFailure failure;
        std::optional<std::vector<std::string>> listed = NamesIn(path, failure);
        if (!listed)
            return Unreadable(path, "cannot be read: " + SystemError(failure.error));
        payload_.folders.push_back(path);
        std::vector<std::string>& names = *listed;
        // Makes the order of folders, warnings and errors independent of the order in which the
        // system lists names.
        std::sort(names.begin(), names.end());

        bool foundFile = false;
        for (const std::string& name : names) {
            std::string child = JoinPath(path, name);
            StopIfInterrupted();
            std::optional<FileStatus> status = StatusOf(child, Links::NoFollow, failure);
            if (!status) {
                // Leaves before the name is pushed, so the stack of components stays balanced.
                foundFile = Unreadable(child, "cannot be examined: " + SystemError(failure.error));
                continue;
            }
            components.push_back(name);
            if (status->kind == FileKind::SymbolicLink) {
                payload_.warnings.push_back({child, "is a symbolic link: skipped (links are never followed)"});
            } else if (status->kind == FileKind::Folder) {
                // An index, not an iterator, since the recursion appends to the vector and may
                // move its storage.
                std::size_t warningsBefore = payload_.warnings.size();
                if (Visit(child, components)) {
                    foundFile = true;
                } else {
                    // Only the outermost folder of an empty subtree is worth naming.
                    auto inner = payload_.warnings.begin() + static_cast<std::ptrdiff_t>(warningsBefore);
                    // With a/b/c holding no files, b first records c; a then removes that and
                    // records b; the folder above removes b and records a. Warnings about links or
                    // special files in the subtree stay, as their text differs.
                    payload_.warnings.erase(std::remove_if(inner, payload_.warnings.end(),
                                                           [](const PayloadWarning& warning) {
                                                               return warning.message == kEmptyFolder;
                                                           }),
                                            payload_.warnings.end());
                    payload_.warnings.push_back({child, kEmptyFolder});
                }
            } else if (status->kind == FileKind::Regular) {
                PayloadFile file;
                // A copy, because the shared stack changes with the next entry.
                file.components = components;
                for (const std::string& component : components)
                    file.relativePath += (file.relativePath.empty() ? "" : "/") + component;
                file.sourcePath = child;
                file.size = status->size;
                file.modified = status->modified;
                file.ownerMayWrite = !status->readOnly;
                payload_.files.push_back(std::move(file));
                foundFile = true;
            } else {
                payload_.warnings.push_back({child, "is not a regular file: skipped"});
            }
            components.pop_back();
        }
        return foundFile;
    }

private:
    // Notes what cannot be read; counts as a find, so that no folder around it is called empty.
    bool Unreadable(const std::string& path, const std::string& problem)
    {
        payload_.errors.push_back({path, problem});
        return true;
    }

    Payload& payload_;
};

}  // namespace

Payload WalkPayload(const std::string& folder)
{
    SystemFailure failure;
    // A link given as the starting folder is followed, unlike the links found inside it.
    std::optional<FileStatus> status = StatusOf(folder, Links::Follow, failure);
    if (!status)
        throw Fault(folder, "cannot be examined: " + SystemError(failure.error));
    if (status->kind != FileKind::Folder)
        throw Fault(folder, "is not a folder: give the folder whose contents the bundle should carry");
    Payload payload;
    std::vector<std::string> components;
    // The result is dropped, so a starting folder without files gets no warning here; the caller
    // sees an empty list of files.
    Walker(payload).Visit(folder, components);
    // The walk's order is not yet that of the paths. It visits folder "a" before "a.txt" and so
    // yields "a/x" first, but '.' (0x2E) sorts before '/' (0x2F), which puts "a.txt" ahead.
    std::sort(payload.files.begin(), payload.files.end(),
              [](const PayloadFile& a, const PayloadFile& b) { return a.relativePath < b.relativePath; });
    return payload;
}

}  // namespace sfxpack
