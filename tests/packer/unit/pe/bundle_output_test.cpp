// A bundle whose payload changes under the packer is not written at all; a bundle and its companion (the
// depfile) go in place together or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/archive/archive_writer.h"
#include "packer/base/fault.h"
#include "packer/pe/bundle_output.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

namespace {

// Writes folder/bundle.exe from a launcher-like stub and these members, as create does, with the companion
// file if one is given; the fault that stopped it, or nothing when the bundle was written.
std::optional<Fault> WriteBundleOf(const TempFolder& folder, const std::vector<ArchiveMember>& members,
                                   CompanionFile* companion = nullptr)
{
    // The stub exists only in memory, so it adds no file to the folder and the lists of names in
    // the tests need not allow for it.
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    MemorySource stubSource("stub", stub);
    // The archive's length comes from the sizes in the member list, before any file is read. This
    // happens outside the try block: a fault thrown here would escape and not be returned.
    BundleWriter writer(stubSource, static_cast<std::uint32_t>(ArchiveLength(members)),
                        [](const std::string&, const std::string&) {});
    ProgressListener quiet;
    PayloadArchive archive(members, quiet);
    try {
        WriteBundleFile(folder / "bundle.exe", writer, archive, 0, nullptr, companion);
    } catch (const Fault& fault) {
        // Returned by value, so by the time a test sees the fault the writer and the archive are
        // gone, and the folder can be checked in its final state.
        return fault;
    }
    return std::nullopt;
}

// Writes folder/bundle.exe with folder/bundle.d as its companion, which held `previous` before.
std::optional<Fault> WriteWithCompanion(const TempFolder& folder, std::optional<std::string> previous)
{
    std::string present = folder.Write("present.txt", "here");
    std::vector<ArchiveMember> members = {{"present.txt", kAttributeArchive, 0, 4, present, {}}};
    // Written here but not committed here: putting it in place is left to WriteBundleFile. If that
    // does not happen, the destructor discards the temporary file when this function returns,
    // before the tests list the folder.
    AtomicOutputFile depfile(folder / "bundle.d");
    std::string text = "bundle.exe: present.txt\n";
    // Write takes bytes, so the characters are viewed as such without a copy. The string has to
    // live until the call returns.
    depfile.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The last member starts as nullopt, which stands for no earlier companion. That is different
    // from an earlier companion that was empty.
    CompanionFile companion{depfile, folder / "bundle.d", std::nullopt};
    // The helper does not read the earlier content from disk. A test that passes previous must
    // have written the same text to bundle.d itself, or the comparison after a failure means
    // nothing.
    if (previous)
        companion.previous = std::vector<std::uint8_t>(previous->begin(), previous->end());
    return WriteBundleOf(folder, members, &companion);
}

// Binary mode keeps line endings as they are. A file that cannot be opened gives an empty string,
// so absence has to be tested separately.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(WriteBundleFile, CompanionThatCannotGoInPlace_LeavesTheEarlierBundle)
{
    TempFolder folder;
    folder.Write("bundle.exe", "earlier bundle");
    // A folder that is not empty is no place a file can be renamed to.
    folder.Write("bundle.d/inside", "x");
    // nullopt is passed although something named bundle.d exists, because what stands there is a
    // folder and has no earlier depfile text to restore.
    std::optional<Fault> fault = WriteWithCompanion(folder, std::nullopt);
    ASSERT_TRUE(fault) << "the depfile's failure went unreported";
    EXPECT_EQ(fault->subject(), folder / "bundle.d");
    EXPECT_EQ(Contents(folder / "bundle.exe"), "earlier bundle") << "the bundle went in place without its depfile";
    // The blocking folder is still there, and neither the bundle's temporary file nor the
    // depfile's remains.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bundle.d", "bundle.exe", "present.txt"}));
}

TEST(WriteBundleFile, BundleThatCannotGoInPlace_PutsTheEarlierCompanionBack)
{
    // The two rounds call for opposite outcomes: with an earlier depfile its text must be back,
    // without one no depfile may exist.
    for (std::optional<std::string> previous : {std::optional<std::string>("bundle.exe: earlier\n"),
                                                std::optional<std::string>()}) {
        SCOPED_TRACE(previous ? "with an earlier depfile" : "without one");
        TempFolder folder;
        // This makes bundle.exe a folder with content, so the rename of the bundle onto it fails
        // while nothing stands in the way of the depfile.
        folder.Write("bundle.exe/inside", "x");
        if (previous)
            folder.Write("bundle.d", *previous);
        std::optional<Fault> fault = WriteWithCompanion(folder, previous);
        ASSERT_TRUE(fault) << "the bundle's failure went unreported";
        // The fault names the bundle, whose failure was the cause, and not the companion that had
        // to be undone because of it.
        EXPECT_EQ(fault->subject(), folder / "bundle.exe");
        if (previous)
            EXPECT_EQ(Contents(folder / "bundle.d"), *previous) << "the earlier depfile was not put back";
        else
            EXPECT_FALSE(std::filesystem::exists(folder / "bundle.d")) << "a depfile stayed without its bundle";
        // The list is kept in sorted order. bundle.d goes to the front because d sorts before e at
        // the first character that differs.
        std::vector<std::string> expected = {"bundle.exe", "present.txt"};
        if (previous)
            expected.insert(expected.begin(), "bundle.d");
        EXPECT_EQ(folder.Names(), expected) << "a temporary file was left";
    }
}

TEST(WriteBundleFile, FileVanishingWhilePacking_FailsWithoutLeavingAnything)
{
    TempFolder folder;
    std::string present = folder.Write("present.txt", "here");
    // The file that exists is listed first and the missing one second, so one good member does not
    // hide the failure of the other.
    std::optional<Fault> fault =
        WriteBundleOf(folder, {{"present.txt", kAttributeArchive, 0, 4, present, {}},
                               {"gone.txt", kAttributeArchive, 0, 4, folder / "gone.txt", {}}});
    // Checked before the assertion on the fault, so leftovers are reported even when no fault came
    // back.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"present.txt"});
    ASSERT_TRUE(fault) << "a missing file was packed";
    EXPECT_EQ(fault->subject(), folder / "gone.txt");
}

TEST(WriteBundleFile, FileSwappedForAFifoOrALinkWhilePacking_FailsAtOnceWithoutLeavingAnything)
{
    // The payload was listed with regular files; by the time they are read, one became something else.
    struct {
        // Used both to label the round in failure output and as the wording expected inside the
        // fault's message.
        const char* became;
        // Creates the unusual entry at the given path. The folder is passed along because the link
        // also needs a target file beside it.
        std::function<void(const TempFolder&, const std::string&)> make;
    } const swaps[] = {
        {"FIFO (named pipe)",
         [](const TempFolder&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"symbolic link",
         [](const TempFolder& folder, const std::string& path) {
             // "real" is 4 bytes, the same as the size listed for the member, so a difference in
             // size cannot be what stops the packing.
             folder.Write("real.txt", "real");
             ASSERT_EQ(symlink("real.txt", path.c_str()), 0);
         }},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.became);
        TempFolder folder;
        std::string swapped = folder / "swapped";
        // An ASSERT inside the lambda returns only from the lambda. This wrapper carries such a
        // failure into the test, which would otherwise go on without the entry it needs.
        ASSERT_NO_FATAL_FAILURE(swap.make(folder, swapped));
        std::optional<Fault> fault =
            WriteBundleOf(folder, {{"swapped", kAttributeArchive, 0, 4, swapped, std::nullopt}});
        // Comes before the assertion that a fault was returned, so a bundle that was written by
        // mistake is reported as well.
        EXPECT_FALSE(std::filesystem::exists(folder / "bundle.exe"));
        ASSERT_TRUE(fault) << "a " << swap.became << " was packed";
        EXPECT_EQ(fault->subject(), swapped);
        EXPECT_EQ(std::string(fault->what()), "is a " + std::string(swap.became) + ", not a regular file");
    }
}
