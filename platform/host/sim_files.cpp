// The Win32 file calls of the simulated Windows: directories, attributes, files, writing, searching.
#include "sim_world.h"

#include <algorithm>
#include <cstring>

using namespace sim::detail;

namespace {

// The attribute bits that SetFileAttributesA and CreateFileA store.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | 0x100u /* temporary */ | 0x1000u /* offline */ |
                                      0x2000u /* not content indexed */;
// The tag by which Windows marks a junction; FindDataOf reports it for links.
constexpr DWORD kReparseTagMountPoint = 0xA0000003u;

// A path argument taken apart; nullopt when it is NULL or unusable.
std::optional<ParsedPath> Parse(LPCSTR path, bool wildcardsInLast = false)
{
    // ParsePath takes a string view, which must not be made from NULL.
    if (path == nullptr)
        return std::nullopt;
    return ParsePath(path, wildcardsInLast);
}

DWORD CopyOut(const std::string& text, DWORD bufferLength, LPSTR buffer)
{
    // The result has two meanings, so a caller has to compare it with its buffer's length.
    // "C:\Temp\" has 8 characters: a buffer of 9 is filled and 8 returned, a buffer of 8 is left
    // alone and 9 returned.
    if (text.size() + 1 > bufferLength)
        return (DWORD)text.size() + 1;  // the size needed, terminator included; the buffer is untouched
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return (DWORD)text.size();
}

// Compares nodes and not spellings, so the current directory is recognised through a link as well.
bool IsCurrentDirectory(const Node* node)
{
    std::optional<ParsedPath> current = ParsePath(TheWorld().currentDirectory);
    return current && Resolve(*current, true).node == node;
}

// The program's own open file for a handle, or nullptr. Files held through HoldOpen are refused,
// so the program can neither write to them nor close them. The pointer is good until the entry is
// erased.
OpenFile* FileHandle(HANDLE handle)
{
    auto open = TheWorld().openFiles.find((uintptr_t)handle);
    if (open == TheWorld().openFiles.end() || open->second.heldElsewhere)
        return nullptr;
    return &open->second;
}

WIN32_FIND_DATAA FindDataOf(const Node* node, const char* name)
{
    WIN32_FIND_DATAA data;
    // The zeros also end cFileName: strncpy copies at most MAX_PATH - 1 characters and adds no
    // terminator to a name that long.
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = ReportedAttributes(node);
    data.ftCreationTime = node->creationTime;
    // The last write stands in for the last access, which SetFileTime does not store either.
    data.ftLastAccessTime = node->lastWriteTime;
    data.ftLastWriteTime = node->lastWriteTime;
    data.nFileSizeLow = (DWORD)node->data.size();
    // The size is split into two halves: 5 GiB, 0x140000000, gives 1 here and 0x40000000 in the
    // low part.
    data.nFileSizeHigh = (DWORD)((uint64_t)node->data.size() >> 32);
    data.dwReserved0 = node->IsLink() ? kReparseTagMountPoint : 0;
    std::strncpy(data.cFileName, name, MAX_PATH - 1);
    return data;
}

// DOS-style wildcards, where "*.*" matches every name, with or without a dot.
bool Matches(std::string_view mask, std::string_view name)
{
    // Taken literally, "*.*" would demand a dot and miss a name like README.
    if (mask == "*.*" || mask == "*")
        return true;
    if (mask.empty())
        return name.empty();
    // The star either stands for nothing or swallows one character and is tried again. "A*C" on
    // "ABC": after the A, "C" fails on "BC", the star takes the B, and "C" matches "C".
    if (mask[0] == '*')
        return Matches(mask.substr(1), name) || (!name.empty() && Matches(mask, name.substr(1)));
    if (name.empty())
        return false;
    // Compares exactly, so callers fold the case of both sides first. "?" needs a character: "A?"
    // does not match "A".
    if (mask[0] == '?' || mask[0] == name[0])
        return Matches(mask.substr(1), name.substr(1));
    return false;
}

}  // namespace

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    // The pattern of all calls here: Begin comes first and gives the index of the call's journal
    // entry, ShouldFail lets the call fail on request, and every return passes through Finish with
    // that index. Calls with unusable arguments are therefore journalled too.
    size_t call = Begin("GetCurrentDirectoryA", {}, {bufferLength, Address(buffer)});
    if (ShouldFail("GetCurrentDirectoryA"))
        return Finish(call, (DWORD)0);
    return Finish(call, CopyOut(TheWorld().currentDirectory, bufferLength, buffer));
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer)
{
    size_t call = Begin("GetTempPathA", {}, {bufferLength, Address(buffer)});
    if (ShouldFail("GetTempPathA"))
        return Finish(call, (DWORD)0);
    return Finish(call, CopyOut(TheWorld().tempPath, bufferLength, buffer));
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    size_t call = Begin("SetCurrentDirectoryA", {Text(path)});
    std::optional<ParsedPath> parsed = Parse(path);
    // The system keeps the current directory with a trailing backslash in a MAX_PATH buffer.
    if (ShouldFail("SetCurrentDirectoryA") || !parsed || parsed->full.size() > MAX_PATH - 2)
        return Finish(call, FALSE);
    // Links are followed only for this check; what is stored below is the path as parsed, so a
    // link's name stays part of the current directory.
    Node* node = Resolve(*parsed, true).node;
    if (node == nullptr || !node->directory)
        return Finish(call, FALSE);
    TheWorld().currentDirectory = parsed->full;
    return Finish(call, TRUE);
}

BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* securityAttributes)
{
    size_t call = Begin("CreateDirectoryA", {Text(path)}, {Address(securityAttributes)});
    std::optional<ParsedPath> parsed = Parse(path);
    if (ShouldFail("CreateDirectoryA") || !parsed || parsed->parts.empty())
        return Finish(call, FALSE);
    Lookup found = Resolve(*parsed, false);
    // Only the last component is made: a missing parent fails, as does anything already of that
    // name, be it a file, a directory or a link.
    if (found.parent == nullptr || found.node != nullptr)
        return Finish(call, FALSE);
    AddChild(found.parent, parsed->parts.back(), true);
    return Finish(call, TRUE);
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    size_t call = Begin("RemoveDirectoryA", {Text(path)});
    std::optional<ParsedPath> parsed = Parse(path);
    if (ShouldFail("RemoveDirectoryA") || !parsed || parsed->parts.empty())
        return Finish(call, FALSE);
    Node* node = Resolve(*parsed, false).node;
    if (node == nullptr || !node->directory)
        return Finish(call, FALSE);
    // A link goes by itself, whatever its target holds.
    if (!node->IsLink()) {
        // Only the current directory itself needs the last test; one above it has a child and is
        // refused for that.
        if (!node->children.empty() || (node->attributes & FILE_ATTRIBUTE_READONLY) || IsCurrentDirectory(node))
            return Finish(call, FALSE);
    }
    RemoveChild(node);
    return Finish(call, TRUE);
}

DWORD GetFileAttributesA(LPCSTR path)
{
    size_t call = Begin("GetFileAttributesA", {Text(path)});
    Node* node = AttributeTarget(Parse(path));
    if (ShouldFail("GetFileAttributesA") || node == nullptr)
        return Finish(call, INVALID_FILE_ATTRIBUTES);
    return Finish(call, ReportedAttributes(node));
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    size_t call = Begin("SetFileAttributesA", {Text(path)}, {attributes});
    Node* node = AttributeTarget(Parse(path));
    if (ShouldFail("SetFileAttributesA") || node == nullptr)
        return Finish(call, FALSE);
    // Bits outside the settable ones are dropped without an error, and the directory bit follows
    // the node whatever the caller passes. FILE_ATTRIBUTE_NORMAL is not among them, so passing it
    // alone clears the rest, such as the read-only bit that makes DeleteFileA refuse.
    node->attributes = (attributes & kSettableAttributes) | (node->directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
    return Finish(call, TRUE);
}

HANDLE CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    size_t call = Begin("CreateFileA", {Text(path)},
                        {desiredAccess, shareMode, Address(securityAttributes), creationDisposition,
                         flagsAndAttributes, Address(templateFile)});
    std::optional<ParsedPath> parsed = Parse(path);
    if (ShouldFail("CreateFileA") || !parsed || parsed->parts.empty() || parsed->trailingSeparator)
        return Finish(call, INVALID_HANDLE_VALUE);
    Lookup found = Resolve(*parsed, true);
    if (found.parent == nullptr)
        return Finish(call, INVALID_HANDLE_VALUE);

    World& world = TheWorld();
    // A file made or replaced here gets the archive bit whether asked for or not, as on Windows.
    DWORD newAttributes = (flagsAndAttributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    Node* node = found.node;
    if (node != nullptr) {
        // Every refusal comes before the content is cleared, so a CREATE_ALWAYS that fails leaves
        // the old file as it was.
        if (node->directory || creationDisposition == CREATE_NEW)
            return Finish(call, INVALID_HANDLE_VALUE);
        if ((node->attributes & FILE_ATTRIBUTE_READONLY) &&
            ((desiredAccess & GENERIC_WRITE) || creationDisposition == CREATE_ALWAYS))
            return Finish(call, INVALID_HANDLE_VALUE);
        // Replacing a hidden or system file needs the same attributes asked for.
        DWORD guarded = node->attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        // For a hidden file, CREATE_ALWAYS without FILE_ATTRIBUTE_HIDDEN is refused: guarded holds
        // that bit and the request does not.
        if (creationDisposition == CREATE_ALWAYS && (flagsAndAttributes & guarded) != guarded)
            return Finish(call, INVALID_HANDLE_VALUE);
        // Weighed against the handles already open on the file, among them those of HoldOpen,
        // which share nothing.
        if (!SharingAllows(node, desiredAccess, shareMode))
            return Finish(call, INVALID_HANDLE_VALUE);
        if (creationDisposition == CREATE_ALWAYS) {
            // The node is kept and emptied, so its creation time survives the replacement.
            node->data.clear();
            node->attributes = newAttributes;
            node->lastWriteTime = world.now;
        } else if (creationDisposition != OPEN_EXISTING) {
            return Finish(call, INVALID_HANDLE_VALUE);
        }
    } else {
        // Dispositions other than CREATE_NEW, CREATE_ALWAYS and OPEN_EXISTING fail whether or not
        // the file exists.
        if (creationDisposition != CREATE_ALWAYS && creationDisposition != CREATE_NEW)
            return Finish(call, INVALID_HANDLE_VALUE);
        node = AddChild(found.parent, parsed->parts.back(), false);
        node->attributes = newAttributes;
    }
    uintptr_t handle = NewHandle();
    // The position starts at 0, so writing to a file opened with OPEN_EXISTING overwrites it from
    // the beginning.
    world.openFiles[handle] = OpenFile{node, desiredAccess, shareMode, 0, false};
    return Finish(call, (HANDLE)handle);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED* overlapped)
{
    size_t call = Begin("WriteFile", {}, {Address(file), Address(buffer), bytesToWrite, Address(bytesWritten),
                                          Address(overlapped)});
    // Cleared before any check, so a refused call reports 0 bytes instead of leaving the caller's
    // old value.
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    OpenFile* open = FileHandle(file);
    if (ShouldFail("WriteFile") || open == nullptr || !(open->access & GENERIC_WRITE) || bytesWritten == nullptr ||
        (buffer == nullptr && bytesToWrite > 0))
        return Finish(call, FALSE);

    World& world = TheWorld();
    DWORD count = bytesToWrite;
    // Looked up by the running number of the WriteFile call. The limit can only lower the count,
    // and such a write still succeeds, so the caller has to look at bytesWritten.
    auto shortWrite = world.shortWrites.find(CallNumber("WriteFile"));
    if (shortWrite != world.shortWrites.end())
        count = std::min(count, shortWrite->second);
    bool full = false;
    // Only growth uses up space; overwriting is free. With capacity 100 and one file of 90 bytes,
    // writing 30 at position 80 would grow it by 20 where 10 are free: 20 bytes are written, the
    // file ends at 100, and the call returns FALSE with bytesWritten at 20.
    if (world.diskCapacity) {
        uint64_t end = open->position + count;
        uint64_t growth = end > open->node->data.size() ? end - open->node->data.size() : 0;
        uint64_t used = DiskUsed();
        // The capacity may be below what is already used; the plain difference would then wrap to
        // a huge number.
        uint64_t free = *world.diskCapacity > used ? *world.diskCapacity - used : 0;
        if (growth > free) {
            count = (DWORD)(count - (growth - free));
            full = true;
        }
    }
    std::string& data = open->node->data;
    // Grows the file but never shrinks it, so a write in the middle keeps what follows.
    if (data.size() < open->position + count)
        data.resize(open->position + count);
    if (count > 0)
        std::memcpy(data.data() + open->position, buffer, count);
    open->position += count;
    open->node->lastWriteTime = world.now;
    *bytesWritten = count;
    return Finish(call, full ? FALSE : TRUE);
}

BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime)
{
    // The write time goes into the journal by value as well, since the pointer alone would not
    // tell what was set.
    size_t call = Begin("SetFileTime", {},
                        {Address(file), Address(creationTime), Address(lastAccessTime), Address(lastWriteTime),
                         lastWriteTime ? lastWriteTime->dwLowDateTime : 0u,
                         lastWriteTime ? lastWriteTime->dwHighDateTime : 0u});
    OpenFile* open = FileHandle(file);
    if (ShouldFail("SetFileTime") || open == nullptr || !(open->access & GENERIC_WRITE))
        return Finish(call, FALSE);
    if (creationTime != nullptr)
        open->node->creationTime = *creationTime;
    // A later WriteFile stamps the file with the clock again, so a time meant to last is set after
    // the last write.
    if (lastWriteTime != nullptr)
        open->node->lastWriteTime = *lastWriteTime;
    return Finish(call, TRUE);
}

BOOL CloseHandle(HANDLE object)
{
    size_t call = Begin("CloseHandle", {}, {Address(object)});
    // A forced failure comes before the tables are touched, so the handle stays open and is still
    // counted by OpenFileHandles.
    if (ShouldFail("CloseHandle"))
        return Finish(call, FALSE);
    World& world = TheWorld();
    if (FileHandle(object) != nullptr) {
        world.openFiles.erase((uintptr_t)object);
        return Finish(call, TRUE);
    }
    if (world.processHandles.erase((uintptr_t)object) > 0)
        return Finish(call, TRUE);
    return Finish(call, FALSE);  // search handles go with FindClose, and anything else is no handle
}

BOOL DeleteFileA(LPCSTR path)
{
    size_t call = Begin("DeleteFileA", {Text(path)});
    std::optional<ParsedPath> parsed = Parse(path);
    if (ShouldFail("DeleteFileA") || !parsed || parsed->parts.empty() || parsed->trailingSeparator)
        return Finish(call, FALSE);
    Node* node = Resolve(*parsed, false).node;
    // An open file cannot be deleted, so the program closes its own handle first. Entries in
    // openFiles point to the node, which must not go while they do.
    if (node == nullptr || node->directory || (node->attributes & FILE_ATTRIBUTE_READONLY) || IsOpen(node))
        return Finish(call, FALSE);
    RemoveChild(node);
    return Finish(call, TRUE);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* findData)
{
    size_t call = Begin("FindFirstFileA", {Text(pattern)}, {Address(findData)});
    std::optional<ParsedPath> parsed = Parse(pattern, true);
    if (ShouldFail("FindFirstFileA") || !parsed || parsed->parts.empty() || parsed->trailingSeparator)
        return Finish(call, INVALID_HANDLE_VALUE);
    // The last component is the mask and the rest names the directory; with "C:\Temp\*.txt" the
    // search looks for "*.txt" in "C:\Temp".
    std::string mask = parsed->parts.back();
    ParsedPath directoryPath = *parsed;
    directoryPath.parts.pop_back();
    Node* directory = Resolve(directoryPath, true).node;
    if (directory == nullptr || !directory->directory)
        return Finish(call, INVALID_HANDLE_VALUE);

    // All matches are gathered now, so files made or deleted during the search do not change what
    // FindNextFileA returns.
    Search search;
    std::string foldedMask = Fold(mask);
    // As on Windows, "." and ".." appear in every directory but a drive's root, and only if the
    // mask matches them; a caller that walks the tree has to skip them.
    if (!directoryPath.parts.empty()) {
        if (Matches(foldedMask, "."))
            search.entries.push_back(FindDataOf(directory, "."));
        if (Matches(foldedMask, ".."))
            search.entries.push_back(FindDataOf(directory->parent, ".."));
    }
    for (const Node* child : Listed(directory))
        if (Matches(foldedMask, Fold(child->name)))
            search.entries.push_back(FindDataOf(child, child->name.c_str()));
    // With the mask "*" this happens only in an empty root, since elsewhere "." has matched
    // already.
    if (search.entries.empty())
        return Finish(call, INVALID_HANDLE_VALUE);

    *findData = search.entries[0];
    uintptr_t handle = NewHandle();
    TheWorld().searches[handle] = std::move(search);
    return Finish(call, (HANDLE)handle);
}

BOOL FindNextFileA(HANDLE searchHandle, WIN32_FIND_DATAA* findData)
{
    size_t call = Begin("FindNextFileA", {}, {Address(searchHandle), Address(findData)});
    // The end of the listing and an unknown handle both give FALSE, and findData is left
    // untouched.
    auto search = TheWorld().searches.find((uintptr_t)searchHandle);
    if (ShouldFail("FindNextFileA") || search == TheWorld().searches.end() ||
        search->second.next >= search->second.entries.size())
        return Finish(call, FALSE);
    *findData = search->second.entries[search->second.next++];
    // The name is known only now, after Begin has made the entry, and so it is added to it here.
    TheWorld().journal[call].strings.push_back(std::string(findData->cFileName));
    return Finish(call, TRUE);
}

BOOL FindClose(HANDLE searchHandle)
{
    size_t call = Begin("FindClose", {}, {Address(searchHandle)});
    if (ShouldFail("FindClose"))
        return Finish(call, FALSE);
    // erase returns how many entries went, so closing the same search twice gives FALSE the second
    // time.
    return Finish(call, TheWorld().searches.erase((uintptr_t)searchHandle) > 0 ? TRUE : FALSE);
}
