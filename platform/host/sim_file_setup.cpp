// The test control panel's file set-up (simwin.h): the files and folders a test starts from, what it reads
// back afterwards, files held open by someone else, the listing order, the current and temporary
// directories and the clock; and the file system each test starts with.
#include "sim_world.h"

#include <algorithm>
#include <stdexcept>

namespace sim::detail {

void ResetFileSystem()
{
    World& world = TheWorld();
    world.now = kDefaultFileTime;
    auto root = std::make_unique<Node>();
    root->name = "C:";
    root->directory = true;
    root->attributes = FILE_ATTRIBUTE_DIRECTORY;
    // Taken before the move, which leaves root empty; the node itself stays where it is.
    Node* drive = root.get();
    world.drives['C'] = std::move(root);
    AddChild(drive, "Downloads", true);
    AddChild(drive, "Temp", true);
    world.currentDirectory = "C:\\Downloads";
    world.tempPath = "C:\\Temp\\";
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

namespace {

std::optional<ParsedPath> ParseAnyLength(std::string_view path)
{
    return ParsePath(path, false, {}, false);
}

// For calls where an unusable path is a mistake in the test. Queries such as Exists use
// ParseAnyLength and answer false or nullopt instead.
ParsedPath ParseOrThrow(std::string_view path)
{
    std::optional<ParsedPath> parsed = ParseAnyLength(path);
    if (!parsed)
        throw std::invalid_argument("sim: not a usable path: " + std::string(path));
    return *parsed;
}

// The directory that is to hold the last component of `path`, made with its parents if missing.
Node* MakeParents(const ParsedPath& path)
{
    World& world = TheWorld();
    auto& root = world.drives[path.drive];
    if (!root) {
        root = std::make_unique<Node>();
        root->name = std::string(1, path.drive) + ":";
        root->directory = true;
        root->attributes = FILE_ATTRIBUTE_DIRECTORY;
    }
    Node* directory = root.get();
    // All components but the last: for "C:\A\B\f.txt" first "C:\A", then "C:\A\B". Written as i +
    // 1 < size because size - 1 would wrap for a path without components.
    for (size_t i = 0; i + 1 < path.parts.size(); ++i) {
        ParsedPath prefix = path;
        prefix.parts.resize(i + 1);
        // Links are followed, so what is added below a link lands in its target.
        Node* next = Resolve(prefix, true).node;
        if (next == nullptr) {
            // The first lookup fails both for a missing name and for a link whose target is gone;
            // only the missing name may be created.
            if (Resolve(prefix, false).node != nullptr)
                throw std::invalid_argument("sim: a link that leads nowhere stands in the way of " + path.full);
            next = AddChild(directory, path.parts[i], true);
        }
        if (!next->directory)
            throw std::invalid_argument("sim: a file stands in the way of " + path.full);
        directory = next;
    }
    return directory;
}

Node* NewNode(std::string_view path, bool isDirectory)
{
    ParsedPath parsed = ParseOrThrow(path);
    if (parsed.parts.empty())
        throw std::invalid_argument("sim: cannot add a drive's root: " + std::string(path));
    Node* directory = MakeParents(parsed);
    // Looked up without following a final link, so a link that leads nowhere also counts as
    // existing.
    Lookup found = Resolve(parsed, false);
    if (found.node != nullptr)
        throw std::invalid_argument("sim: exists already: " + parsed.full);
    return AddChild(directory, parsed.parts.back(), isDirectory);
}

// The node at the path itself: a final link is not followed, so LastWriteTime of a link is the
// link's own.
Node* Existing(std::string_view path)
{
    Node* node = Resolve(ParseOrThrow(path), false).node;
    if (node == nullptr)
        throw std::invalid_argument("sim: does not exist: " + std::string(path));
    return node;
}

// Depth first, in the order Listed gives. A directory A holding f.txt yields "A\" and then
// "A\f.txt".
void Collect(const Node* directory, const std::string& prefix, std::vector<std::string>& out)
{
    for (const Node* child : Listed(directory)) {
        std::string path = prefix + child->name;
        if (child->directory) {
            out.push_back(path + "\\");
            // A link is listed but not entered; one that points to a directory above it would
            // otherwise recurse without end.
            if (!child->IsLink())
                Collect(child, path + "\\", out);
        } else {
            out.push_back(path);
        }
    }
}

}  // namespace

void AddDirectory(std::string_view path, DWORD attributes)
{
    Node* node = NewNode(path, true);
    // Added to the bits AddChild left on the node, not put in their place.
    node->attributes |= attributes;
}

void AddFile(std::string_view path, std::string_view content, DWORD attributes, FILETIME lastWriteTime)
{
    Node* node = NewNode(path, false);
    node->data = std::string(content);
    // FILE_ATTRIBUTE_NORMAL means that no other attribute is set, so on its own it is stored as no
    // bits.
    node->attributes = attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes;
    node->lastWriteTime = lastWriteTime;
}

// The target must exist now, but the link keeps its path and not its node, so the link can lead
// nowhere later.
void AddDirectoryLink(std::string_view path, std::string_view target)
{
    Node* reached = FindDirectory(target, false);
    if (reached == nullptr)
        throw std::invalid_argument("sim: a link needs an existing directory as target: " + std::string(target));
    std::string targetPath = ParseOrThrow(target).full;
    Node* node = NewNode(path, true);
    node->linkTarget = targetPath;
}

bool Exists(std::string_view path)
{
    std::optional<ParsedPath> parsed = ParseAnyLength(path);
    return parsed && Resolve(*parsed, false).node != nullptr;
}

bool IsDirectory(std::string_view path)
{
    std::optional<ParsedPath> parsed = ParseAnyLength(path);
    if (!parsed)
        return false;
    // Looks at the link itself; links are made as directories, so one whose target is gone still
    // gives true.
    Node* node = Resolve(*parsed, false).node;
    return node != nullptr && node->directory;
}

std::optional<std::string> FileContent(std::string_view path)
{
    std::optional<ParsedPath> parsed = ParseAnyLength(path);
    if (!parsed)
        return std::nullopt;
    // Unlike Exists and IsDirectory, this follows a final link. An empty file gives an empty
    // string, a directory or a missing file nullopt.
    Node* node = Resolve(*parsed, true).node;
    if (node == nullptr || node->directory)
        return std::nullopt;
    return node->data;
}

DWORD Attributes(std::string_view path)
{
    // The same two steps as GetFileAttributesA, so a test sees what the program would see, but
    // without an entry in the journal.
    Node* node = AttributeTarget(ParseAnyLength(path));
    return node == nullptr ? INVALID_FILE_ATTRIBUTES : ReportedAttributes(node);
}

FILETIME LastWriteTime(std::string_view path)
{
    return Existing(path)->lastWriteTime;
}

std::vector<std::string> Tree(std::string_view directory)
{
    Node* node = FindDirectory(directory, false);
    if (node == nullptr)
        throw std::invalid_argument("sim: not a directory: " + std::string(directory));
    std::vector<std::string> out;
    // The empty prefix makes the listed paths relative to `directory`.
    Collect(node, "", out);
    return out;
}

void HoldOpen(std::string_view path)
{
    Node* node = Existing(path);
    if (node->directory)
        throw std::invalid_argument("sim: only files can be held open: " + std::string(path));
    // Opened for reading and writing with share mode 0, that is, sharing nothing. The last field
    // marks it as someone else's: FileHandle refuses it and OpenFileHandles leaves it out.
    TheWorld().openFiles[NewHandle()] = OpenFile{node, GENERIC_READ | GENERIC_WRITE, 0, 0, true};
}

// Ends every hold on the file, however often HoldOpen was called, and leaves the program's own
// handles open. Without a hold nothing happens.
void Release(std::string_view path)
{
    Node* node = Existing(path);
    std::erase_if(TheWorld().openFiles,
                  [node](const auto& entry) { return entry.second.node == node && entry.second.heldElsewhere; });
}

size_t OpenFileHandles()
{
    return (size_t)std::count_if(TheWorld().openFiles.begin(), TheWorld().openFiles.end(),
                                 [](const auto& entry) { return !entry.second.heldElsewhere; });
}

// A search is counted until FindClose succeeds, even when FindNextFileA has already reached its
// end.
size_t OpenSearchHandles()
{
    return TheWorld().searches.size();
}

void SetListingOrder(ListingOrder order)
{
    TheWorld().listingOrder = order;
}

void SetCurrentDirectory(std::string_view path)
{
    if (FindDirectory(path, false) == nullptr)
        throw std::invalid_argument("sim: not a directory: " + std::string(path));
    // The full path is stored, so a relative argument does not depend on the directory it
    // replaces.
    TheWorld().currentDirectory = ParseOrThrow(path).full;
}

std::string CurrentDirectory()
{
    return TheWorld().currentDirectory;
}

// Stored unchecked and handed out by GetTempPathA as it stands, so the caller includes the
// trailing backslash that Windows' own call gives.
void SetTempPath(std::string path)
{
    TheWorld().tempPath = std::move(path);
}

// Files written or replaced from here on are stamped with this time; those already there keep
// theirs.
void SetNow(FILETIME now)
{
    TheWorld().now = now;
}

}  // namespace sim
