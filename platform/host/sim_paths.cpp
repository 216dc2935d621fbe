// The simulated file system's tree and path rules: drives, components split at backslashes (never at a
// trail byte of the ANSI code page), "." and "..", case-insensitive names, directory links.
#include "sim_world.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim::detail {

namespace {

// Turns path text into a drive and a list of names, then walks the node tree with them. ParsePath
// works on text alone, apart from reading the current directory, and settles "." and ".." before a
// link is looked at. Resolve takes its result down from the drive's root through ResolveAt, which
// hands links to Follow, and Follow calls ParsePath and ResolveAt again for the link's target. The
// other functions build on these lookups or work on nodes already found. A node below a root is
// owned by its parent's child list, so raw pointers to it last until RemoveChild.
constexpr int kLinkDepthLimit = 8;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

struct Component {
    std::string text;
    bool invalid = false;   // holds a byte no file name may hold
    bool wildcard = false;  // holds * or ?
};

struct Split {
    std::vector<Component> components;
    bool trailingSeparator = false;
    bool brokenCharacter = false;  // ends in a lead byte without its trail byte
};

// Splits at separators that stand outside double-byte characters, as the system does once it has
// turned the ANSI text into Unicode.
Split SplitComponents(std::string_view text)
{
    Split split;
    Component current;
    bool expectTrail = false;
    for (char c : text) {
        BYTE byte = (BYTE)c;
        // A trail byte is taken before the separator test because it can have the value of a
        // backslash: where 0x83 is a lead byte, 0x83 0x5C stays one character inside the name.
        if (expectTrail) {
            current.text += c;
            expectTrail = false;
            split.trailingSeparator = false;
            continue;
        }
        if (IsSeparator(c)) {
            split.components.push_back(std::move(current));
            current = Component{};
            split.trailingSeparator = true;
            continue;
        }
        split.trailingSeparator = false;
        current.text += c;
        if (IsLeadByte(byte)) {
            expectTrail = true;
        } else if (byte < 0x20 || std::strchr("\"<>|:", c) != nullptr) {
            current.invalid = true;
        } else if (c == '*' || c == '?') {
            current.wildcard = true;
        }
    }
    // The rest is pushed even when it is empty, so the list has at least one entry. "a\" gives "a"
    // and "", which means that the name before a final separator is not the last component.
    split.components.push_back(std::move(current));
    split.brokenCharacter = expectTrail;
    return split;
}

Node* DriveRoot(char drive)
{
    auto root = TheWorld().drives.find(drive);
    return root == TheWorld().drives.end() ? nullptr : root->second.get();
}

Node* FindChild(const Node* directory, std::string_view name)
{
    std::string wanted = Fold(name);
    for (const auto& child : directory->children)
        if (Fold(child->name) == wanted)
            return child.get();
    return nullptr;
}

Node* Follow(Node* node, int depth);

// The result tells three failures and successes apart. Both pointers are null when the drive or a
// directory on the way is missing, a parent without a node means that only the last name is
// missing, and a node without a parent is a drive's root.
Lookup ResolveAt(const ParsedPath& path, bool followFinalLink, int depth)
{
    Node* directory = DriveRoot(path.drive);
    if (directory == nullptr)
        return {};
    if (path.parts.empty())
        return Lookup{nullptr, directory};
    // Links in the middle of a path are followed whatever followFinalLink says, since the walk has
    // to go on inside their target.
    for (size_t i = 0; i + 1 < path.parts.size(); ++i) {
        Node* next = FindChild(directory, path.parts[i]);
        if (next != nullptr && next->IsLink())
            next = Follow(next, depth);
        if (next == nullptr || !next->directory)
            return {};
        directory = next;
    }
    Node* last = FindChild(directory, path.parts.back());
    if (last != nullptr && last->IsLink() && followFinalLink)
        last = Follow(last, depth);
    // The parent is the directory that holds the last name, even when that name was a link and the
    // node lies elsewhere.
    return Lookup{directory, last};
}

// The directory a link leads to, or null when its target is gone or the links go round in circles.
Node* Follow(Node* node, int depth)
{
    // The depth grows by one for each link met while resolving another link's target. Depths 0 to
    // 7 are followed and the ninth nested link gives null, so a link to itself ends here instead
    // of recursing without end.
    if (depth >= kLinkDepthLimit)
        return nullptr;
    std::optional<ParsedPath> target = ParsePath(node->linkTarget, false, {}, false);
    if (!target)
        return nullptr;
    Node* reached = ResolveAt(*target, true, depth + 1).node;
    return reached != nullptr && reached->directory ? reached : nullptr;
}

}  // namespace

std::optional<ParsedPath> ParsePath(std::string_view path, bool wildcardsInLast, std::string_view base,
                                    bool limitLength)
{
    // The ANSI calls convert their arguments into a MAX_PATH buffer, and so does the full path.
    if (path.empty() || (limitLength && path.size() >= MAX_PATH))
        return std::nullopt;
    std::string_view baseDirectory = base.empty() ? std::string_view(TheWorld().currentDirectory) : base;

    ParsedPath parsed;
    parsed.drive = (char)std::toupper((unsigned char)baseDirectory[0]);
    std::vector<std::string> parts;
    // The base must begin with a drive, a colon and a separator, because the first three
    // characters are skipped unread. For "C:\a\b" the parts start as "a" and "b"; for "C:\" the
    // one empty component is left out.
    auto startFromBase = [&] {
        for (Component& component : SplitComponents(baseDirectory.substr(3)).components)
            if (!component.text.empty())
                parts.push_back(std::move(component.text));
    };

    std::string_view rest = path;
    if (path.size() >= 2 && std::isalpha((unsigned char)path[0]) && path[1] == ':') {
        char drive = (char)std::toupper((unsigned char)path[0]);
        rest = path.substr(2);
        // "C:x" starts from the base only when the base is on drive C. With the base "C:\a", "C:x"
        // becomes "C:\a\x", but "D:x" becomes "D:\x", as no directory is kept for other drives.
        bool driveRelative = rest.empty() || !IsSeparator(rest[0]);
        if (driveRelative && drive == parsed.drive)
            startFromBase();
        parsed.drive = drive;
    } else if (IsSeparator(path[0])) {
        if (path.size() >= 2 && IsSeparator(path[1]))
            return std::nullopt;  // network names are not simulated
    } else {
        startFromBase();
    }

    Split split = SplitComponents(rest);
    if (split.brokenCharacter)
        return std::nullopt;
    // A path whose last name is "." or "..", or nothing once its blanks and dots are dropped, names a
    // directory, as one ending in a separator does: no file may be made under the name in front of it.
    bool endsInDirectory = split.trailingSeparator;
    for (size_t i = 0; i < split.components.size(); ++i) {
        Component& component = split.components[i];
        bool last = i + 1 == split.components.size();
        if (component.text.empty() || component.text == ".") {
            endsInDirectory = endsInDirectory || (last && !component.text.empty());
            continue;
        }
        // ".." removes the name before it as text, so after a link it leads to the directory
        // holding the link, not to the parent of the target. At the root it has no effect.
        if (component.text == "..") {
            if (!parts.empty())
                parts.pop_back();
            endsInDirectory = endsInDirectory || last;
            continue;
        }
        // Wildcards pass only in the last component and only on request. "*\" is refused even
        // then, because the empty component after the separator is the last one.
        if (component.invalid || (component.wildcard && !(last && wildcardsInLast)))
            return std::nullopt;
        // The system drops trailing blanks and dots from a path's last name, whole characters only: a
        // trail byte 0x20 or 0x2E belongs to its double-byte character.
        if (last && !component.wildcard) {
            const std::string& text = component.text;
            // kept is the length up to the end of the last character that is neither a blank nor a
            // dot. For "a.b. " it goes 1, then 3, and stays there, so the name becomes "a.b".
            size_t kept = 0;
            for (size_t at = 0; at < text.size();) {
                size_t width = IsLeadByte((BYTE)text[at]) && at + 1 < text.size() ? 2 : 1;
                if (width == 2 || (text[at] != ' ' && text[at] != '.'))
                    kept = at + width;
                at += width;
            }
            // A last name such as "..." has nothing left and is dropped without going up a level;
            // "dir\..." therefore names dir itself.
            if (kept == 0) {
                endsInDirectory = true;
                continue;
            }
            component.text.resize(kept);
        }
        parts.push_back(std::move(component.text));
    }
    parsed.trailingSeparator = endsInDirectory && !rest.empty();
    parsed.parts = std::move(parts);

    parsed.full = std::string(1, parsed.drive) + ":\\";
    for (size_t i = 0; i < parsed.parts.size(); ++i)
        parsed.full += (i > 0 ? "\\" : "") + parsed.parts[i];
    // A short relative path can pass the first length test and still fail here once the base is in
    // front. The longest full path allowed is MAX_PATH - 1 characters, which leaves room for the
    // terminator.
    if (limitLength && parsed.full.size() >= MAX_PATH)
        return std::nullopt;
    return parsed;
}

Lookup Resolve(const ParsedPath& path, bool followFinalLink)
{
    return ResolveAt(path, followFinalLink, 0);
}

// The final link is not followed, so attribute calls see the link's own node. A file named with a
// trailing separator, as in "a.txt\", counts as not found.
Node* AttributeTarget(const std::optional<ParsedPath>& path)
{
    if (!path)
        return nullptr;
    Node* node = Resolve(*path, false).node;
    return node == nullptr || (path->trailingSeparator && !node->directory) ? nullptr : node;
}

Node* FindDirectory(std::string_view path, bool limitLength)
{
    std::optional<ParsedPath> parsed = ParsePath(path, false, {}, limitLength);
    if (!parsed)
        return nullptr;
    Node* node = Resolve(*parsed, true).node;
    return node != nullptr && node->directory ? node : nullptr;
}

// Climbs to the root, then joins the names in reverse. The root's name must come without its
// backslash, which is added here, so the root alone still ends in one. Names appear as stored, not
// as a caller spelled them.
std::string FullPathOf(const Node* node)
{
    std::vector<const Node*> chain;
    for (const Node* at = node; at->parent != nullptr; at = at->parent)
        chain.push_back(at);
    const Node* root = chain.empty() ? node : chain.back()->parent;
    std::string full = root->name + "\\";
    for (auto at = chain.rbegin(); at != chain.rend(); ++at)
        full += (at == chain.rbegin() ? "" : "\\") + (*at)->name;
    return full;
}

DWORD ReportedAttributes(const Node* node)
{
    if (node->IsLink())
        return node->attributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (node->directory)
        return node->attributes | FILE_ATTRIBUTE_DIRECTORY;
    // A file with no attribute bits set is reported as FILE_ATTRIBUTE_NORMAL, since Windows uses
    // that value only when no other attribute is present.
    return node->attributes == 0 ? FILE_ATTRIBUTE_NORMAL : node->attributes;
}

// Does not look for an existing child of that name, so callers must resolve the name first. The
// returned pointer stays valid when the list grows, because the list moves the owning pointers and
// not the nodes.
Node* AddChild(Node* directory, std::string name, bool isDirectory)
{
    World& world = TheWorld();
    auto node = std::make_unique<Node>();
    node->name = std::move(name);
    node->directory = isDirectory;
    node->attributes = isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0;
    node->creationTime = world.now;
    node->lastWriteTime = world.now;
    node->serial = world.nextSerial++;
    node->parent = directory;
    directory->children.push_back(std::move(node));
    return directory->children.back().get();
}

// The node must have a parent, so a drive's root cannot be passed. Erasing the entry destroys the
// node with everything below it.
void RemoveChild(Node* node)
{
    auto& siblings = node->parent->children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [node](const std::unique_ptr<Node>& child) { return child.get() == node; }));
}

namespace {
constexpr DWORD kShareRead = 1;
constexpr DWORD kShareWrite = 2;
constexpr DWORD kShareDelete = 4;
}  // namespace

// Sharing is checked both ways: each open handle must share what the new access wants, and the new
// open must share what each handle already has. If a handle reads and shares only reading, a new
// reader passes only when it shares reading too.
bool SharingAllows(const Node* node, DWORD access, DWORD share)
{
    for (const auto& [handle, open] : TheWorld().openFiles) {
        if (open.node != node)
            continue;
        if ((access & GENERIC_WRITE) && !(open.share & kShareWrite))
            return false;
        if ((access & GENERIC_READ) && !(open.share & kShareRead))
            return false;
        if ((open.access & GENERIC_WRITE) && !(share & kShareWrite))
            return false;
        if ((open.access & GENERIC_READ) && !(share & kShareRead))
            return false;
    }
    return true;
}

// Handles that share deletion do not count, so false means that no handle stands in the way of
// deleting, not that the file has no open handle.
bool IsOpen(const Node* node)
{
    for (const auto& [handle, open] : TheWorld().openFiles)
        if (open.node == node && !(open.share & kShareDelete))
            return true;
    return false;
}

namespace {
uint64_t BytesBelow(const Node* node)
{
    uint64_t bytes = node->data.size();
    for (const auto& child : node->children)
        bytes += BytesBelow(child.get());
    return bytes;
}
}  // namespace

// Adds up the data bytes of all drives together, with no rounding to clusters. A link adds nothing
// for its target, because the sum goes through children only.
uint64_t DiskUsed()
{
    uint64_t bytes = 0;
    for (const auto& [drive, root] : TheWorld().drives)
        bytes += BytesBelow(root.get());
    return bytes;
}

// Reorders a copy of the pointers and leaves the directory's own list in creation order. The
// alphabetical order compares folded names, and names that fold alike keep their creation order.
std::vector<Node*> Listed(const Node* directory)
{
    std::vector<Node*> nodes;
    for (const auto& child : directory->children)
        nodes.push_back(child.get());
    switch (TheWorld().listingOrder) {
    case ListingOrder::Creation:
        break;
    case ListingOrder::ReverseCreation:
        std::reverse(nodes.begin(), nodes.end());
        break;
    case ListingOrder::Alphabetical:
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const Node* a, const Node* b) { return Fold(a->name) < Fold(b->name); });
        break;
    }
    return nodes;
}

}  // namespace sim::detail
