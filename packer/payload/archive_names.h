// Names as the archive stores them: a relative path in the target's ANSI code page, components joined by
// backslashes, at most 259 bytes, every component one that Windows can create.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "packer/base/result.h"
#include "packer/io/utf8.h"
#include "packer/payload/code_page.h"

namespace sfxpack {

// A path's components, each decoded once on its way between the disk (or a bundle) and the archive: the
// name rules, the code page and the case comparison all take this form.
using NameComponents = std::vector<DecodedText>;

// A payload path's components as the file system spells them, or why they are not UTF-8 (and so cannot be
// converted to `codePage`).
Result<NameComponents> DecodePayloadName(const std::vector<std::string>& components, const CodePage& codePage);

// The stored bytes for a path, or why it cannot be stored.
Result<std::string> EncodeArchiveName(const NameComponents& components, const CodePage& codePage);

// The components of a stored name, or why the launcher must not write it: not text in the code page,
// absolute, or a component that Windows refuses or that climbs out of the target ("..").
Result<NameComponents> DecodeArchiveName(std::string_view stored, const CodePage& codePage);

// The UTF-8 spelling of each component.
std::vector<std::string> Utf8Components(const NameComponents& components);

// Finds paths that Windows would take for the same file or folder because they differ only in case, or
// that need one name to be both a file and a folder. Each folder is one node, found from its parent by its
// folded name, so a path costs its own length and a node holds no text but a folder's spelling: deep
// names and millions of entries stay cheap.
class CaseCollisions {
public:
    // How a message names path number `who` (as given to Add): `shown` in full, `brief` where its spelling
    // would only repeat (a name stored twice), and its components. Asked only when a collision is found.
    struct Described {
        std::vector<std::string> components;
        std::string shown;
        std::string brief;
    };
    using Describe = std::function<Described(std::size_t who)>;

    explicit CaseCollisions(Describe describe) : describe_(std::move(describe)) {}

    // Returns the problem, if any, with the earlier path it collides with.
    std::optional<std::string> Add(const NameComponents& components, std::size_t who);

private:
    struct Node {
        std::uint32_t id = 0;
        std::uint32_t folderSpelling = kNoFolder;  // into folderSpellings_, for a folder
        std::size_t who = 0;                       // the first path that reached it
        static constexpr std::uint32_t kNoFolder = UINT32_MAX;
    };
    Describe describe_;
    // The parent's id (4 bytes) and the folded component's UTF-8.
    std::unordered_map<std::string, Node> nodes_;
    std::vector<std::string> folderSpellings_;
};

}  // namespace sfxpack
