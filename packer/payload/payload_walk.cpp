#include "packer/payload/payload_walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "packer/io/fault.h"
#include "packer/platform/interruption.h"

namespace sfxpack {

namespace {

const char* const kEmptyFolder = "holds no files: skipped, since a bundle cannot store an empty folder";

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
public:
    explicit Walker(Payload& payload) : payload_(payload) {}

    // Returns whether any file was found below `path`.
    bool Visit(const std::string& path, std::vector<std::string>& components)
    {
        std::unique_ptr<DIR, DirectoryCloser> directory(opendir(path.c_str()));
        if (!directory)
            return Unreadable(path, "cannot be read: " + SystemError(errno));
        std::vector<std::string> names;
        errno = 0;
        while (dirent* entry = readdir(directory.get())) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        if (errno != 0)
            return Unreadable(path, "cannot be read: " + SystemError(errno));
        std::sort(names.begin(), names.end());

        bool foundFile = false;
        for (const std::string& name : names) {
            std::string child = Join(path, name);
            StopIfInterrupted();
            struct stat status {};
            if (lstat(child.c_str(), &status) != 0) {
                foundFile = Unreadable(child, "cannot be examined: " + SystemError(errno));
                continue;
            }
            components.push_back(name);
            if (S_ISLNK(status.st_mode)) {
                payload_.warnings.push_back({child, "is a symbolic link: skipped (links are never followed)"});
            } else if (S_ISDIR(status.st_mode)) {
                std::size_t warningsBefore = payload_.warnings.size();
                if (Visit(child, components)) {
                    foundFile = true;
                } else {
                    // Only the outermost folder of an empty subtree is worth naming.
                    auto inner = payload_.warnings.begin() + static_cast<std::ptrdiff_t>(warningsBefore);
                    payload_.warnings.erase(std::remove_if(inner, payload_.warnings.end(),
                                                           [](const PayloadWarning& warning) {
                                                               return warning.message == kEmptyFolder;
                                                           }),
                                            payload_.warnings.end());
                    payload_.warnings.push_back({child, kEmptyFolder});
                }
            } else if (S_ISREG(status.st_mode)) {
                PayloadFile file;
                file.components = components;
                for (const std::string& component : components)
                    file.relativePath += (file.relativePath.empty() ? "" : "/") + component;
                file.sourcePath = child;
                file.size = static_cast<std::uint64_t>(status.st_size);
                file.modified = status.st_mtim;
                file.ownerMayWrite = (status.st_mode & S_IWUSR) != 0;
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
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        throw Fault(folder, "cannot be examined: " + SystemError(errno));
    if (!S_ISDIR(status.st_mode))
        throw Fault(folder, "is not a folder: give the folder whose contents the bundle should carry");
    Payload payload;
    std::vector<std::string> components;
    Walker(payload).Visit(folder, components);
    std::sort(payload.files.begin(), payload.files.end(),
              [](const PayloadFile& a, const PayloadFile& b) { return a.relativePath < b.relativePath; });
    return payload;
}

}  // namespace sfxpack
