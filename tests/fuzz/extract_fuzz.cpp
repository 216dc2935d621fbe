// The extractor over any archive bytes and any resource size, on the simulated Windows.
//
// Input: byte 0 chooses the code page (bit 0: 932, else 1252), how long the destination directory's path
// is (bits 1 to 3), how much free disk space there is (bits 4 to 6) and the room for names (bit 7: what is
// left below the destination, as in the work directory, else any name, as in a target directory); bytes
// 1 to 4 choose the resource
// size (0: all the bytes that follow, otherwise that value modulo their count plus one); the rest is the
// archive. The resource is copied into a block of exactly its size, so the address sanitizer reports any
// read outside it. The launcher takes the size from SizeofResource as the block's true size, so it is
// never more than the bytes there are.
//
// Checked on every run, against the plain reading in archive_model.h:
//   - the result is 0 or 1, and 0 only when every entry is well-formed;
//   - nothing is asked of the system for a resource shorter than 4 bytes, a TotalLength of 4 or less, or a
//     TotalLength beyond the resource;
//   - the calls are exactly those that the well-formed entries in front of the first malformed one call
//     for, in stored order: the directory scan (lead-byte tests, attribute queries, directories created),
//     then the file with that entry's name, its data in pieces of at most WRITE_PIECE_SIZE bytes, back to
//     back straight from the resource (one call for an empty file), its time and attributes; nothing of a
//     malformed entry is touched and nothing follows a refused call; an entry whose name is longer than
//     the room for names, or passes a directory too long to be searched for its removal ("\*.*" behind
//     it), ends the calls before any directory or file of it is asked for;
//   - a result of 1 is explained by the first malformed entry or by the refused call that ends the calls;
//   - every file on the disk afterwards holds the data of an entry that was written (or, after a full
//     disk, the start of the last one), no handle stays open, and after a success every entry's name leads
//     to the data of that entry or of a later one.
#include "archive/extract.h"
#include "simwin.h"

#include "archive_model.h"
#include "fuzz_check.h"
#include "lead_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Destination path lengths: short, ordinary, and those that leave an entry's name little or no room
// below MAX_PATH. 258 is the longest current directory the system keeps.
constexpr size_t kDestinationLengths[8] = {6, 100, 200, 240, 245, 250, 255, 258};

// Free disk space in bytes; none for unlimited.
constexpr std::optional<uint64_t> kFreeSpace[8] = {std::nullopt, 0, 1, 3, 16, 100, 1000, 4000};

std::string Shown(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// An existing directory whose full path is exactly `length` bytes, made current.
void EnterDestinationOfLength(size_t length)
{
    std::string path = "C:\\Out";
    while (path.size() < length) {
        size_t room = length - path.size();
        // Components of up to 60 bytes; never leave a single byte, which could only be a bare backslash.
        size_t component = room - 1 > 60 ? 60 : room - 1;
        if (room - 1 - component == 1)
            --component;
        path += "\\" + std::string(component, 'd');
    }
    sim::AddDirectory(path);
    sim::SetCurrentDirectory(path);
}

constexpr DWORD kSearchSuffixLength = 4;  // "\*.*", which the work directory's removal appends

// Walks the journal as the extractor must have made it, call by call. String length queries are passed
// over: they ask the system nothing.
class JournalReader {
public:
    JournalReader() : calls_(sim::Journal()) {}

    bool AtEnd()
    {
        SkipLengthQueries();
        return next_ == calls_.size();
    }

    // The next call, which must be to `function` with `text` as its first string argument.
    const sim::Call& Expect(const std::string& function, const std::string* text = nullptr)
    {
        SkipLengthQueries();
        auto wanted = [&] { return function + (text ? " " + Shown(*text) : ""); };
        FUZZ_CHECK(!AtEnd(), "the calls end where " + wanted() + " should follow");
        const sim::Call& call = calls_[next_++];
        auto made = [&] {
            return call.function + (call.strings.empty() ? "" : " " + Shown(call.strings[0].value_or("(null)")));
        };
        FUZZ_CHECK(call.function == function && (!text || (!call.strings.empty() && call.strings[0] == *text)),
                   "call " + std::to_string(next_) + " is " + made() + ", expected " + wanted());
        return call;
    }

private:
    void SkipLengthQueries()
    {
        while (next_ < calls_.size() && calls_[next_].function == "lstrlenA")
            ++next_;
    }

    const std::vector<sim::Call>& calls_;
    size_t next_ = 0;
};

enum class EntryOutcome { Written, Failed };

// The calls for one well-formed entry: the directory scan with its lead-byte tests, then the file.
EntryOutcome ExpectEntry(JournalReader& journal, const model::Entry& entry, const uint8_t* archive, unsigned codePage,
                         DWORD nameRoom)
{
    const std::string& name = entry.name;
    if (name.size() > nameRoom)
        return EntryOutcome::Failed;
    // The room is checked against the deepest directory before the first one is made.
    size_t deepest = 0;
    bool trail = false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = (unsigned char)name[i];
        if (trail) {  // never a separator and never asked about
            trail = false;
            continue;
        }
        if (byte == '\\')
            deepest = i;
        FUZZ_CHECK(journal.Expect("IsDBCSLeadByte").numbers[0] == byte,
                   "IsDBCSLeadByte asked about another byte than " + std::to_string(i) + " in the room check");
        trail = ReferenceLeadByte(codePage, byte);
    }
    if (deepest > 0 && deepest + kSearchSuffixLength > nameRoom)
        return EntryOutcome::Failed;

    trail = false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = (unsigned char)name[i];
        if (trail) {
            trail = false;
            continue;
        }
        if (byte == '\\' && i > 0) {
            std::string prefix = name.substr(0, i);
            const sim::Call& query = journal.Expect("GetFileAttributesA", &prefix);
            if (query.result == INVALID_FILE_ATTRIBUTES) {
                if (journal.Expect("CreateDirectoryA", &prefix).result == 0)
                    return EntryOutcome::Failed;
            } else if ((query.result & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return EntryOutcome::Failed;
            }
        }
        const sim::Call& test = journal.Expect("IsDBCSLeadByte");
        FUZZ_CHECK(test.numbers[0] == byte, "IsDBCSLeadByte asked about another byte than " + std::to_string(i));
        trail = ReferenceLeadByte(codePage, byte);
    }

    const sim::Call& create = journal.Expect("CreateFileA", &name);
    if (create.result == (uint64_t)(uintptr_t)INVALID_HANDLE_VALUE)
        return EntryOutcome::Failed;
    FUZZ_CHECK(create.numbers[0] == GENERIC_WRITE && create.numbers[1] == 0 && create.numbers[2] == 0 &&
                   create.numbers[3] == CREATE_ALWAYS && create.numbers[4] == FILE_ATTRIBUTE_NORMAL &&
                   create.numbers[5] == 0,
               "CreateFileA " + Shown(name) + " with other arguments than a plain exclusive CREATE_ALWAYS");
    uint64_t handle = create.result;

    uint64_t done = 0;
    do {
        uint64_t piece = std::min<uint64_t>(entry.dataSize - done, WRITE_PIECE_SIZE);
        const sim::Call& write = journal.Expect("WriteFile");
        FUZZ_CHECK(write.numbers[0] == handle, "WriteFile to another handle");
        FUZZ_CHECK(write.numbers[1] == (uint64_t)(uintptr_t)(archive + entry.dataOffset + done),
                   "WriteFile not straight from the entry's Data in the resource, at byte " + std::to_string(done));
        FUZZ_CHECK(write.numbers[2] == piece, "WriteFile of " + std::to_string(write.numbers[2]) + " bytes at byte " +
                                                  std::to_string(done) + " of a DataSize of " +
                                                  std::to_string(entry.dataSize));
        if (write.result == 0) {  // only a full disk makes the simulated WriteFile fail here: a short write
            FUZZ_CHECK(journal.Expect("CloseHandle").numbers[0] == handle,
                       "another handle closed after a short write");
            return EntryOutcome::Failed;
        }
        done += piece;
    } while (done < entry.dataSize);
    const sim::Call& stamp = journal.Expect("SetFileTime");
    FUZZ_CHECK(stamp.numbers[0] == handle && stamp.numbers[1] == 0 && stamp.numbers[2] == 0 &&
                   stamp.numbers[4] == entry.timeLow && stamp.numbers[5] == entry.timeHigh,
               "SetFileTime not with the entry's last-write time alone");
    FUZZ_CHECK(journal.Expect("CloseHandle").numbers[0] == handle, "another handle closed");
    FUZZ_CHECK(journal.Expect("SetFileAttributesA", &name).numbers[0] == entry.attributes,
               "SetFileAttributesA with other attributes than the entry's");
    return EntryOutcome::Written;
}

// Every call the extractor made, against what the entries in front of the first malformed one call for;
// nothing may follow a failure or the first malformed entry.
void CheckCalls(int result, const model::Walk& walk, const uint8_t* archive, unsigned codePage, DWORD nameRoom)
{
    JournalReader journal;
    for (const model::Entry& entry : walk.entries) {
        EntryOutcome outcome = ExpectEntry(journal, entry, archive, codePage, nameRoom);
        if (outcome == EntryOutcome::Failed) {
            FUZZ_CHECK(result == 1, "success although entry " + Shown(entry.name) +
                                        " had no room or the system refused one of its calls");
            FUZZ_CHECK(journal.AtEnd(), "calls after the failure of entry " + Shown(entry.name));
            return;
        }
    }
    FUZZ_CHECK(journal.AtEnd(), "calls for the malformed entry after the " + std::to_string(walk.entries.size()) +
                                    " well-formed ones");
    FUZZ_CHECK(result == (walk.allWellFormed ? 0 : 1),
               walk.allWellFormed ? "failure although every entry was written"
                                  : "success although entry " + std::to_string(walk.entries.size() + 1) + " is malformed");
}

std::string DataOf(const model::Entry& entry, const uint8_t* archive)
{
    return std::string(reinterpret_cast<const char*>(archive + entry.dataOffset), entry.dataSize);
}

// What is on the disk, read back through the control API rather than the journal. `created`: how many
// entries reached CreateFileA.
void CheckDisk(int result, const model::Walk& walk, const uint8_t* archive, size_t created,
               const std::vector<std::string>& before)
{
    const std::vector<model::Entry>& entries = walk.entries;
    std::set<std::string> writtenData;
    for (size_t i = 0; i < created; ++i)
        writtenData.insert(DataOf(entries[i], archive));
    // A full disk leaves the start of the failing entry's data; it is always the last one created.
    std::string partial = result != 0 && created > 0 ? DataOf(entries[created - 1], archive) : "";
    auto acceptable = [&](const std::string& content) {
        return writtenData.count(content) != 0 || partial.compare(0, content.size(), content) == 0;
    };

    std::set<std::string> old(before.begin(), before.end());
    size_t newFiles = 0;
    for (const std::string& path : sim::Tree("C:\\")) {
        // A name may end in a trail byte 0x5C, so the listing's trailing backslash does not tell directories.
        if (old.count(path) != 0 || sim::IsDirectory("C:\\" + path))
            continue;
        ++newFiles;
        std::optional<std::string> content = sim::FileContent("C:\\" + path);
        FUZZ_CHECK(content && acceptable(*content),
                   "C:\\" + Shown(path) + " holds bytes that no written entry carries");
    }
    FUZZ_CHECK(newFiles <= created, std::to_string(newFiles) + " new files from " + std::to_string(created) +
                                        " entries that reached CreateFileA");
    FUZZ_CHECK(sim::OpenFileHandles() == 0, "a file handle stays open");

    if (result != 0)
        return;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::optional<std::string> content = sim::FileContent(entries[i].name);
        bool fromThisOrLater = false;
        for (size_t j = i; content && j < entries.size() && !fromThisOrLater; ++j)
            fromThisOrLater = *content == DataOf(entries[j], archive);
        FUZZ_CHECK(fromThisOrLater, "after a success, " + Shown(entries[i].name) +
                                        " does not hold the data of its entry or of a later one");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t options = size > 0 ? data[0] : 0;
    uint32_t selector = size >= 5 ? (uint32_t)model::Le(data + 1, 4) : 0;
    const uint8_t* bytes = size >= 5 ? data + 5 : data + size;
    size_t available = size >= 5 ? size - 5 : 0;
    size_t resourceSize = selector == 0 ? available : selector % (available + 1);

    // new[] of 0 still gives a block of its own: any read through it is reported.
    std::unique_ptr<uint8_t[]> resource(new uint8_t[resourceSize]);
    if (resourceSize > 0)
        std::memcpy(resource.get(), bytes, resourceSize);

    unsigned codePage = options & 1 ? 932 : 1252;
    sim::Reset();
    sim::SetCodePage(codePage);
    size_t destinationLength = kDestinationLengths[(options >> 1) & 7];
    EnterDestinationOfLength(destinationLength);
    // Below the destination: a backslash, the name and the terminator.
    DWORD nameRoom = options & 0x80 ? (DWORD)(MAX_PATH - 2 - destinationLength) : ANY_NAME_LENGTH;
    std::vector<std::string> before = sim::Tree("C:\\");
    if (std::optional<uint64_t> freeSpace = kFreeSpace[(options >> 4) & 7])
        sim::SetFreeDiskSpace(*freeSpace);
    sim::ClearJournal();

    int result = ExtractArchive(resource.get(), (DWORD)resourceSize, nameRoom);

    FUZZ_CHECK(result == 0 || result == 1, "result " + std::to_string(result));
    FUZZ_CHECK(resourceSize == 0 || std::memcmp(resource.get(), bytes, resourceSize) == 0,
               "the archive memory was changed");
    model::Walk walk = model::WalkArchive(resource.get(), resourceSize);
    switch (walk.verdict) {
    case model::Verdict::TooShort:
    case model::Verdict::LongerThanData:
        FUZZ_CHECK(result == 1, "a resource of " + std::to_string(resourceSize) + " bytes that cannot hold the archive");
        FUZZ_CHECK(sim::Journal().empty(), "system calls for an archive that cannot be read");
        return 0;
    case model::Verdict::Empty:
        FUZZ_CHECK(result == 0, "an archive without entries fails");
        FUZZ_CHECK(sim::Journal().empty(), "system calls for an archive without entries");
        return 0;
    case model::Verdict::Walked:
        break;
    }
    CheckCalls(result, walk, resource.get(), codePage, nameRoom);
    // The journal held nothing beyond the entries checked, so this counts the entries that reached CreateFileA.
    CheckDisk(result, walk, resource.get(), sim::CountCalls("CreateFileA"), before);
    return 0;
}
