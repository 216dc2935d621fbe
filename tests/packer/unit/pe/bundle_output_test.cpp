// A bundle whose payload changes under the packer is not written at all.
#include <gtest/gtest.h>

#include <functional>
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

// Writes folder/bundle.exe from a launcher-like stub and these members, as create does; the fault that
// stopped it, or nothing when the bundle was written.
std::optional<Fault> WriteBundleOf(const TempFolder& folder, const std::vector<ArchiveMember>& members)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    MemorySource stubSource("stub", stub);
    BundleWriter writer(stubSource, static_cast<std::uint32_t>(ArchiveLength(members)),
                        [](const std::string&, const std::string&) {});
    ProgressListener quiet;
    PayloadArchive archive(members, quiet);
    try {
        WriteBundleFile(folder / "bundle.exe", writer, archive, 0);
    } catch (const Fault& fault) {
        return fault;
    }
    return std::nullopt;
}

}  // namespace

TEST(WriteBundleFile, FileVanishingWhilePacking_FailsWithoutLeavingAnything)
{
    TempFolder folder;
    std::string present = folder.Write("present.txt", "here");
    std::optional<Fault> fault =
        WriteBundleOf(folder, {{"present.txt", kAttributeArchive, 0, 4, present, {}},
                               {"gone.txt", kAttributeArchive, 0, 4, folder / "gone.txt", {}}});
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"present.txt"});
    ASSERT_TRUE(fault) << "a missing file was packed";
    EXPECT_EQ(fault->subject(), folder / "gone.txt");
}

TEST(WriteBundleFile, FileSwappedForAFifoOrALinkWhilePacking_FailsAtOnceWithoutLeavingAnything)
{
    // The payload was listed with regular files; by the time they are read, one became something else.
    struct {
        const char* became;
        std::function<void(const TempFolder&, const std::string&)> make;
    } const swaps[] = {
        {"FIFO (named pipe)",
         [](const TempFolder&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"symbolic link",
         [](const TempFolder& folder, const std::string& path) {
             folder.Write("real.txt", "real");
             ASSERT_EQ(symlink("real.txt", path.c_str()), 0);
         }},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.became);
        TempFolder folder;
        std::string swapped = folder / "swapped";
        ASSERT_NO_FATAL_FAILURE(swap.make(folder, swapped));
        std::optional<Fault> fault =
            WriteBundleOf(folder, {{"swapped", kAttributeArchive, 0, 4, swapped, std::nullopt}});
        EXPECT_FALSE(std::filesystem::exists(folder / "bundle.exe"));
        ASSERT_TRUE(fault) << "a " << swap.became << " was packed";
        EXPECT_EQ(fault->subject(), swapped);
        EXPECT_EQ(std::string(fault->what()), "is a " + std::string(swap.became) + ", not a regular file");
    }
}
