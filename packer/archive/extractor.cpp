#include "packer/archive/extractor.h"

#include <memory>
#include <utility>

#include "packer/payload/archive_names.h"
#include "packer/archive/archive_writer.h"
#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/io/file_time.h"
#include "packer/platform/interruption.h"
#include "packer/io/output_sink.h"
#include "packer/platform/file_system.h"
#include "packer/platform/writable_file.h"

namespace sfxpack {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// A folder that cannot be listed counts as not empty, so it is refused rather than written into.
bool IsEmptyDirectory(const std::string& path)
{
    SystemFailure failure;
    std::optional<std::vector<std::string>> names = NamesIn(path, failure);
    return names && names->empty();
}

// Removes what is in `folder`, never following a link out of it; best effort, as clean-up.
void RemoveContents(const std::string& folder)
{
    SystemFailure ignored;
    std::optional<std::vector<std::string>> names = NamesIn(folder, ignored);
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        std::string child = folder + "/" + name;
        // With NoFollow a link to a folder does not count as a folder, so the link itself is
        // removed and what it points to stays.
        std::optional<FileStatus> status = StatusOf(child, Links::NoFollow, ignored);
        if (status && status->kind == FileKind::Folder) {
            // Contents go first, since a folder can be removed only once it is empty.
            RemoveContents(child);
            RemoveFolderQuietly(child);
        } else {
            RemoveFileQuietly(child);
        }
    }
}

// Takes back what an unfinished extraction created: the folder itself if this run made it, otherwise
// everything in it, which was empty before.
class Undo {
public:
    Undo(std::string folder, bool folderIsNew) : folder_(std::move(folder)), folderIsNew_(folderIsNew) {}
    ~Undo()
    {
        if (done_)
            return;
        // Clean-up is best effort; the fault that got us here is reported.
        RemoveContents(folder_);
        // A folder that existed before the run stays, empty as it was found.
        if (folderIsNew_)
            RemoveFolderQuietly(folder_);
    }
    void Finish() { done_ = true; }

private:
    std::string folder_;
    bool folderIsNew_;
    bool done_ = false;
};

// Sets `isNew` only when it creates the folder, so the caller must pass it in as false. The target
// itself may be a link to a folder, unlike anything below it.
std::unique_ptr<WritableFolder> OpenFolder(const std::string& folder, bool& isNew)
{
    SystemFailure failure;
    std::optional<FileStatus> status = StatusOf(folder, Links::Follow, failure);
    if (!status) {
        // Only a path that does not exist leads to creation; any other failure to examine it is
        // reported as it is.
        if (!failure.missing)
            throw Fault(folder, "cannot be examined: " + SystemError(failure.error));
        if (!MakeFolder(folder, failure))
            throw Fault(folder, "cannot be created: " + SystemError(failure.error));
        isNew = true;
    } else if (status->kind != FileKind::Folder) {
        throw Fault(folder, "is not a folder");
    } else if (!IsEmptyDirectory(folder)) {
        throw Fault(folder, "is not empty; extract into a new or empty folder, so that nothing in it is overwritten");
    }
    std::unique_ptr<WritableFolder> opened = WritableFolder::Open(folder, failure);
    if (!opened)
        throw Fault(folder, "cannot be opened: " + SystemError(failure.error));
    return opened;
}

// Opens, creating it if needed, the folder `name` inside `parent`, refusing anything that is not a real
// folder (a file, or a link that could lead elsewhere).
std::unique_ptr<WritableFolder> EnterFolder(WritableFolder& parent, const std::string& name, const std::string& shown)
{
    SystemFailure failure;
    // Entries that share a folder come through here again: after a\x.txt, the entry a\y.txt finds
    // a already made. Whether what stands there is a real folder is settled by the open that
    // follows.
    if (!parent.MakeFolderIn(name, failure))
        throw Fault(shown, "cannot be created: " + SystemError(failure.error));
    std::unique_ptr<WritableFolder> folder = parent.OpenFolderIn(name, failure);
    if (!folder)
        throw Fault(shown, failure.notFolder ? "is needed as a folder but something else stands there"
                                             : "cannot be opened: " + SystemError(failure.error));
    return folder;
}

// Needs at least one component, the last being the file's name. For {"a", "b", "c.txt"} it enters
// a, then b inside a, and creates c.txt in b.
void ExtractOne(const ArchivePlace& place, const StoredEntry& entry, const std::vector<std::string>& components,
                WritableFolder& root, const std::string& folder, std::vector<std::uint8_t>& chunk,
                ProgressListener& progress)
{
    std::string shown = folder;
    std::unique_ptr<WritableFolder> parent;
    WritableFolder* at = &root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        shown += "/" + components[i];
        // The new folder is opened through `at` before the assignment closes the old parent, so
        // `at` still points to an open folder during the call.
        parent = EnterFolder(*at, components[i], shown);
        at = parent.get();
    }
    shown += "/" + components.back();
    SystemFailure failure;
    std::unique_ptr<WritableFile> file = at->CreateFile(components.back(), failure);
    if (!file)
        throw Fault(shown, "cannot be created: " + SystemError(failure.error));

    std::uint64_t offset = place.base + entry.dataOffset;
    // An entry without data skips the loop but still leaves an empty file. An entry of 2,500,000
    // bytes takes two steps of 1,048,576 and one of 402,848; a step is at most `left`, so the
    // subtraction cannot wrap.
    for (std::uint32_t left = entry.dataSize; left > 0;) {
        std::size_t step = left < kChunk ? left : kChunk;
        place.source.ReadAt(offset, std::span(chunk.data(), step));
        WriteFully(*file, std::span(chunk.data(), step), shown);
        offset += step;
        left -= static_cast<std::uint32_t>(step);
        progress.Advance(step);
    }

    // The time is set after the last write, because writing would move it again.
    if (!file->SetModified(UnixFromFileTime(entry.lastWriteTime), failure))
        throw Fault(shown, "cannot be given its time: " + SystemError(failure.error));
    // Of the stored attributes only read-only is carried over to the host.
    if ((entry.attributes & kAttributeReadOnly) && !file->MakeReadOnly(failure))
        throw Fault(shown, "cannot be made read-only: " + SystemError(failure.error));
    // Closing is checked because a system may report a failed write only then.
    if (!file->Close(failure))
        throw Fault(shown, "cannot be written: " + SystemError(failure.error));
    progress.FileDone();
}

}  // namespace

void ExtractEntries(const ArchivePlace& place, const std::vector<StoredEntry>& entries, const CodePage& codePage,
                    const std::string& folder, ProgressListener& progress)
{
    bool isNew = false;
    std::unique_ptr<WritableFolder> opened = OpenFolder(folder, isNew);
    Undo undo(folder, isNew);
    // Declared after the undo, so closed before it runs: Windows removes no folder that is still open.
    std::unique_ptr<WritableFolder> root = std::move(opened);
    std::vector<std::uint8_t> chunk(kChunk);
    for (const StoredEntry& entry : entries) {
        StopIfInterrupted();  // an empty file reads and writes nothing that would notice
        Result<NameComponents> components = DecodeArchiveName(entry.name, codePage);
        if (!components.ok())
            throw Fault(folder, "entry " + std::to_string(entry.number) + ": " + components.problem());
        ExtractOne(place, entry, Utf8Components(components.value()), *root, folder, chunk, progress);
    }
    undo.Finish();
}

}  // namespace sfxpack
