// Names as the archive stores them: a relative path in the target's ANSI code page, components joined by
// backslashes, at most 259 bytes, every component one that Windows can create.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/payload/code_page.h"
#include "packer/base/result.h"

namespace sfxpack {

// The stored bytes for a path given as UTF-8 components, or why it cannot be stored.
Result<std::string> EncodeArchiveName(const std::vector<std::string>& components, const CodePage& codePage);

// The components (UTF-8) of a stored name, or why the launcher must not write it: not text in the code
// page, absolute, or a component that Windows refuses or that climbs out of the target ("..").
Result<std::vector<std::string>> DecodeArchiveName(std::string_view stored, const CodePage& codePage);

// Finds paths that Windows would take for the same file or folder because they differ only in case, or
// that need one name to be both a file and a folder.
class CaseCollisions {
public:
    // `shown` names the path in a message (the file on disk, or the entry); `brief`, if given, names it
    // where its spelling would only repeat (a name stored twice). Returns the problem, if any, with the
    // earlier path it collides with.
    std::optional<std::string> Add(const std::vector<std::string>& components, const std::string& shown,
                                   const std::string& brief = {});

private:
    struct Seen {
        std::string spelling;
        bool isFile = false;
        std::string shown;
        std::string brief;
    };
    std::map<std::u32string, Seen> seen_;
};

}  // namespace sfxpack
