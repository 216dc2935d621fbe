// Unpacking on the host: into a new or empty folder only, and nothing left behind when it fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/archive_layout.h"
#include "packer/archive/archive_reader.h"
#include "packer/archive/archive_writer.h"
#include "packer/archive/extractor.h"
#include "packer/base/fault.h"
#include "packer/io/file_time.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

namespace {

// Packs small contents into an archive in memory and unpacks it into temporary folders on the
// host, checking what lands on disk and what remains after a refusal. Pack writes each content to
// a source file, lets PayloadArchive stream the members into a sink and scans the result for its
// entries; Extract then reads those same bytes through a source of its own. Sources and target are
// separate temporary folders, so that what packing writes is not found in the target.
struct Packed {
    std::vector<std::uint8_t> bytes;
    std::vector<StoredEntry> entries;
};

// An archive of in-memory files, scanned but not name-checked, so that tests can hand the extractor
// entries that the check would have stopped.
Packed Pack(const TempFolder& sources, const std::vector<std::tuple<std::string, std::string, std::uint32_t>>& files)
{
    std::vector<ArchiveMember> members;
    int index = 0;
    // Braced initialisers are evaluated left to right, so the time takes index before index++ in
    // the source name moves it on: the first file gets 946684800, the second 946684801. A call
    // with parentheses would not promise that order.
    for (const auto& [name, content, attributes] : files)
        members.push_back({name, attributes, *FileTimeFromUnix({946684800 + index, 500}), content.size(),
                           sources.Write("source" + std::to_string(index++), content), {}});
    ProgressListener quiet;
    PayloadArchive archive(members, quiet);
    MemorySink sink;
    archive.WriteTo(sink);
    Packed packed{sink.Bytes(), {}};
    MemorySource source("archive", packed.bytes);
    // Scanned under code page 932, as Extract unpacks, so that both find the same characters in
    // the names.
    packed.entries = ScanArchive({source, 0, packed.bytes.size()}, *CodePage::Open(932)).entries;
    return packed;
}

void Extract(const Packed& packed, const std::string& folder)
{
    MemorySource source("archive", packed.bytes);
    ProgressListener quiet;
    ExtractEntries({source, 0, packed.bytes.size()}, packed.entries, *CodePage::Open(932), folder, quiet);
}

}  // namespace

TEST(ExtractEntries, Files_GetTheirFoldersContentTimeAndReadOnlyBit)
{
    TempFolder sources, target;
    // 0x95 0x5C is the one character 表, and only the 0x5C after it separates: the file is x.txt in
    // the folder 表. Splitting at each 0x5C byte would give other folders.
    Packed packed = Pack(sources, {{"\x95\x5C\x5Cx.txt", "table", kAttributeArchive},
                                   {"sub\\deeper\\ro.dat", "read only", kAttributeArchive | kAttributeReadOnly},
                                   {"empty", "", kAttributeArchive}});
    std::string out = target / "out";
    Extract(packed, out);
    EXPECT_EQ(Content(out + "/表/x.txt"), "table");
    EXPECT_EQ(Content(out + "/sub/deeper/ro.dat"), "read only");
    EXPECT_EQ(std::filesystem::file_size(out + "/empty"), 0u);
    struct stat status {};
    ASSERT_EQ(stat((out + "/sub/deeper/ro.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0222, 0u) << "a read-only entry loses its write permission";
    // ro.dat is the second file packed, so its time is 946684800 + 1.
    EXPECT_EQ(status.st_mtim.tv_sec, 946684801);
    EXPECT_EQ(status.st_mtim.tv_nsec, 500) << "kept to the 100 ns that FILETIME holds";
    ASSERT_EQ(stat((out + "/empty").c_str(), &status), 0);
    // Only the owner's write bit is asked for, since the umask may clear the others.
    EXPECT_NE(status.st_mode & 0200, 0u);
}

TEST(ExtractEntries, FolderWithSomethingInIt_IsRefusedUntouched)
{
    TempFolder sources, target;
    target.Write("mine.txt", "keep me");
    Packed packed = Pack(sources, {{"mine.txt", "overwritten?", kAttributeArchive}});
    try {
        Extract(packed, target.Path().string());
        // Reached only when nothing was thrown; it records the failure and lets the content check
        // below still run.
        ADD_FAILURE() << "extracted into a folder that had a file in it";
    } catch (const Fault& fault) {
        EXPECT_NE(std::string(fault.what()).find("is not empty"), std::string::npos) << fault.what();
    }
    EXPECT_EQ(Content(target / "mine.txt"), "keep me");
}

TEST(ExtractEntries, FailureHalfway_RemovesEverythingThisRunMade)
{
    // The clash is between the entries "a" and "a\later.txt". "b\early.txt" stands before them,
    // with a folder of its own, so that the clean-up has more than one file to deal with.
    TempFolder sources, target;
    // The second entry needs "a" as a folder, but the first made it a file.
    Packed packed = Pack(sources, {{"b\\early.txt", "1", kAttributeArchive}, {"a", "2", kAttributeArchive},
                                   {"a\\later.txt", "3", kAttributeArchive}});
    // Run once into a folder that does not exist and once into an empty one. The flag is also the
    // expected result: a folder that was there before must stay.
    for (bool folderExists : {false, true}) {
        std::string out = target / (folderExists ? "existing" : "new");
        if (folderExists)
            std::filesystem::create_directory(out);
        try {
            Extract(packed, out);
            ADD_FAILURE() << "a file standing where a folder is needed passed";
        } catch (const Fault& fault) {
            // The fault names the file standing in the way, not the entry that needed a folder
            // there.
            EXPECT_EQ(fault.subject(), out + "/a");
            EXPECT_NE(std::string(fault.what()).find("needed as a folder"), std::string::npos) << fault.what();
        }
        EXPECT_EQ(std::filesystem::exists(out), folderExists) << "a folder this run made is removed again";
        if (folderExists) {
            EXPECT_TRUE(std::filesystem::is_empty(out)) << "what this run wrote into the empty folder is removed";
        }
    }
}

TEST(ExtractEntries, HostileNames_AreRefusedBeforeAnythingOutsideIsTouched)
{
    TempFolder sources, target;
    // The archive goes into a folder inside the temporary one, so that a name climbing one level
    // would land at target/escaped.txt, where the test can look for it.
    std::filesystem::create_directory(target / "inside");
    // Three ways out: a climb at once, a path from the root, and a climb hidden behind a folder,
    // where "ok" goes one level down and the two ".." go two up, ending one above the target.
    for (const char* name : {"..\\escaped.txt", "\\rooted.txt", "ok\\..\\..\\escaped.txt"}) {
        Packed packed = Pack(sources, {{name, "evil", kAttributeArchive}});
        EXPECT_THROW(Extract(packed, target / "inside"), Fault) << name;
        EXPECT_FALSE(std::filesystem::exists(target / "escaped.txt")) << name;
        EXPECT_FALSE(std::filesystem::exists("/rooted.txt")) << name;
        EXPECT_TRUE(std::filesystem::is_empty(target / "inside")) << name;
    }
}
