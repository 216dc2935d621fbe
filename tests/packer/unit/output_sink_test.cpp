// A bundle appears whole or not at all.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/archive/archive_writer.h"
#include "packer/pe/bundle_output.h"
#include "packer/io/fault.h"
#include "packer/platform/interruption.h"
#include "packer/io/output_sink.h"
#include "pe_fixture.h"
#include "temp_folder.h"

using namespace sfxpack;

namespace {

// Lists the top-level entry names of the folder. Names that begin with a dot are included, so a
// temporary file left behind shows up in the comparisons and fails them.
std::vector<std::string> Names(const TempFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator yields entries in no set order. Without the sort, comparing with a
    // literal vector could fail from one run to the next.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AtomicOutputFile, Committed_AppearsWithAllItsBytesAndNothingElse)
{
    TempFolder folder;
    std::string target = folder / "bundle.exe";
    {
        // The inner scope ends the life of the output before the folder is examined, so the later
        // checks see what remains after both Commit and the destructor.
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("0000 tail"));
        // 3 << 20 is 3,145,728 bytes. With the nine bytes before them the file must end up
        // 3,145,737 bytes long.
        std::vector<std::uint8_t> large(3 << 20, 'x');
        out.Write(large);
        // Patch replaces the four zeros at offset 0, turning "0000 tail" into "head tail". It must
        // not move the write position, which the next check expects still at the end of everything
        // written.
        out.Patch(0, fixture::Bytes("head"));
        EXPECT_EQ(out.Position(), 9u + large.size());
        EXPECT_FALSE(std::filesystem::exists(target)) << "the target must not appear before Commit";
        // Beside the target, so that the rename cannot cross file systems and a signal knows what to remove.
        std::vector<std::string> pending = Names(folder);
        EXPECT_TRUE(pending.size() == 1 && pending[0].starts_with(".bundle.exe."))
            << "the temporary file must be hidden beside the target, found " << testing::PrintToString(pending);
        out.Commit();
    }
    std::string content = Content(target);
    EXPECT_EQ(content.substr(0, 9), "head tail");
    EXPECT_EQ(content.size(), 9u + (3 << 20));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"bundle.exe"});
    // The mode is read from the file under its final name, so it shows the permissions that
    // survive the rename. The owner's execute bit has to be among them.
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IXUSR, 0u) << "a bundle is a program";
}

TEST(AtomicOutputFile, AbandonedWithoutCommit_LeavesThePreviousBundleAlone)
{
    TempFolder folder;
    std::string target = folder.Write("bundle.exe", "the bundle of yesterday");
    {
        // Commit is not called here, so leaving the scope makes the destructor discard the
        // temporary file. The target held a complete bundle before and must keep it byte for byte.
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("half a bundle"));
    }
    EXPECT_EQ(Content(target), "the bundle of yesterday");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"bundle.exe"}) << "the temporary file must be gone";
}

TEST(WriteBundleFile, FileVanishingWhilePacking_FailsWithoutLeavingAnything)
{
    TempFolder folder;
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    MemorySource stubSource("stub", stub);
    std::string present = folder.Write("present.txt", "here");
    // The sizes are what a listing would have found: 4 is the length of "here", and gone.txt has a
    // size although no such file exists. ArchiveLength and the constructors stand outside the try
    // block, so they must manage with these listed values, and the fault is due only when
    // WriteBundleFile reads the file.
    std::vector<ArchiveMember> members = {{"present.txt", kAttributeArchive, 0, 4, present, {}},
                                          {"gone.txt", kAttributeArchive, 0, 4, folder / "gone.txt", {}}};
    BundleWriter writer(stubSource, static_cast<std::uint32_t>(ArchiveLength(members)),
                        [](const std::string&, const std::string&) {});
    ProgressListener quiet;
    PayloadArchive archive(members, quiet);
    try {
        WriteBundleFile(folder / "bundle.exe", writer, archive, 0);
        // Reached only if nothing was thrown. ADD_FAILURE does not end the test, so the folder is
        // still checked afterwards.
        ADD_FAILURE() << "a missing file was packed";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.subject(), folder / "gone.txt");
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{"present.txt"});
}

TEST(AtomicOutputFile, TargetNamesUpToTheLongestAFolderHolds_AreWrittenBesideThemselves)
{
    // 247 bytes is the longest for which "." + name + ".XXXXXX" still fits; "é" is two bytes that a cut
    // must not split.
    for (const std::string& name : {std::string(247, 'b'), std::string(248, 'b'), std::string(255, 'b'),
                                    std::string(244, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9" + "x"}) {
        // A temporary name adds 8 bytes: 247 + 8 = 255 fits, while 248 and 255 have to be
        // shortened. The last name is 244 + 6 + 1 = 251 bytes, and cutting it at 247 would land
        // between the two bytes of its second "é".
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        TempFolder folder;
        std::string target = folder / name;
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("bundle"));
        std::vector<std::string> during = Names(folder);
        // An assertion rather than an expectation, because the lines below index during[0].
        ASSERT_EQ(during.size(), 1u) << name.size() << " bytes: the temporary file must be in the target's folder";
        EXPECT_LE(during[0].size(), 255u);
        // Dropping 8 from the length leaves out the leading dot and the seven bytes of ".XXXXXX".
        // A temporary name of 255 bytes leaves 247 to compare with the start of the target's name.
        EXPECT_TRUE(name.starts_with(during[0].substr(1, during[0].size() - 8)))
            << during[0] << ": the temporary name must start with the target's";
        out.Commit();
        EXPECT_EQ(Names(folder), std::vector<std::string>{name}) << name.size() << " bytes";
        EXPECT_EQ(Content(target), "bundle");
    }
}

TEST(WriteBundleFile, FileSwappedForAFifoOrALinkWhilePacking_FailsAtOnceWithoutLeavingAnything)
{
    // The payload was listed with regular files; by the time they are read, one became something else.
    for (std::string kind : {"FIFO (named pipe)", "symbolic link"}) {
        TempFolder folder;
        std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
        MemorySource stubSource("stub", stub);
        std::string swapped = folder / "swapped";
        // The link is relative, so it resolves inside the same folder to an existing file of 4
        // bytes, the size the member lists. Code that followed the link would pack it without
        // noticing, so the fault has to come from the link itself.
        if (kind == "symbolic link") {
            folder.Write("real.txt", "real");
            ASSERT_EQ(symlink("real.txt", swapped.c_str()), 0);
        } else {
            // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would
            // wait for ever and hang the test instead of failing it.
            ASSERT_EQ(mkfifo(swapped.c_str(), 0600), 0);
        }
        std::vector<ArchiveMember> members = {{"swapped", kAttributeArchive, 0, 4, swapped, std::nullopt}};
        BundleWriter writer(stubSource, static_cast<std::uint32_t>(ArchiveLength(members)),
                            [](const std::string&, const std::string&) {});
        ProgressListener quiet;
        PayloadArchive archive(members, quiet);
        try {
            WriteBundleFile(folder / "bundle.exe", writer, archive, 0);
            ADD_FAILURE() << "a " << kind << " was packed";
        } catch (const Fault& fault) {
            // The subject is the source path on disk, not the name stored in the archive.
            EXPECT_EQ(fault.subject(), swapped);
            // The loop variable serves twice: it chooses what is created and is also the wording
            // the fault must use for it.
            EXPECT_EQ(std::string(fault.what()), "is a " + kind + ", not a regular file");
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "bundle.exe"));
    }
}

TEST(AtomicOutputFile, SignalBeforeTheRename_LeavesThePreviousBundleAndNoTemporaryFile)
{
    // The folder is made before the child starts, so the child works on the same path. It reports
    // by exit code: 0 only when Commit threw with SIGTERM as its cause and the folder is
    // unchanged, 2 otherwise.
    TempFolder folder;
    std::string target = folder.Write("bundle.exe", "the bundle of yesterday");
    // In a child process, since a noted signal stays noted for the rest of the process.
    EXPECT_EXIT(
        {
            WatchForInterruption();
            int noted = 0;
            try {
                // Declared inside the try block so that unwinding destroys it before the handler's
                // body runs. The look at the folder after the handler therefore sees what the
                // destructor left.
                AtomicOutputFile out(target);
                out.Write(std::vector<std::uint8_t>(1 << 20, 'x'));  // written through: nothing is left to flush
                // raise returns only after the handler has run, so the signal is already noted
                // when Commit begins. Without the earlier WatchForInterruption call, SIGTERM's
                // default action would end the child here.
                std::raise(SIGTERM);  // as if it came while the bundle was being synced to disk
                out.Commit();
            } catch (const Interrupted& interruption) {
                noted = interruption.cause;
            }
            bool untouched = Content(target) == "the bundle of yesterday" &&
                             Names(folder) == std::vector<std::string>{"bundle.exe"};
            std::_Exit(noted == SIGTERM && untouched ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
