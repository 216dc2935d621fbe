// Every file sfxpack reads is opened only once it is known to be a regular file, so no operand can make it
// wait (a FIFO blocks its opener) or read a device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "packer/base/fault.h"
#include "packer/io/regular_file.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

namespace {

struct Refusal {
    const char* what;
    std::string path;
    Links links;
    std::string problem;
};

}  // namespace

TEST(RegularFile, OnlyARegularFileOpens_EverythingElseSaysWhatItIs)
{
    TempFolder folder;
    std::string file = folder.Write("file.bin", "12345");
    std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = folder / "link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    std::filesystem::create_directory(folder.Path() / "sub");

    for (const auto& [path, links] : {std::pair{file, Links::Follow}, std::pair{link, Links::Follow}}) {
        Result<OpenedFile> opened = TryOpenRegularFile(path, links);
        ASSERT_TRUE(opened.ok()) << path << ": " << opened.problem();
        EXPECT_EQ(opened.value().size, 5u) << path;
    }
    // The FIFO has no writer: a plain open of it would block, so that this returns is checked too.
    for (const Refusal& c : {
             Refusal{"a FIFO", fifo, Links::Follow, "is a FIFO (named pipe), not a regular file"},
             Refusal{"a folder", folder / "sub", Links::Follow, "is a folder, not a regular file"},
             Refusal{"a link, not followed", link, Links::NoFollow, "is a symbolic link, not a regular file"},
             Refusal{"a device", "/dev/null", Links::Follow, "is a character device, not a regular file"},
         }) {
        Result<OpenedFile> opened = TryOpenRegularFile(c.path, c.links);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.problem(), c.problem) << c.what;
        EXPECT_EQ(ProblemOpening(c.path, c.links), c.problem) << c.what;
    }
    std::optional<std::string> missing = ProblemOpening(folder / "missing", Links::Follow);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->rfind("cannot be opened: ", 0), 0u) << *missing;
    EXPECT_FALSE(ProblemOpening(file, Links::NoFollow));
}

TEST(RegularFile, OpenRegularFile_RefusesWithAFaultNamingThePath)
{
    TempFolder folder;
    try {
        OpenRegularFile(folder.Path().string());
        FAIL() << "a folder must be refused";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.subject(), folder.Path().string());
        EXPECT_STREQ(fault.what(), "is a folder, not a regular file");
    }
}

TEST(RegularFile, KindOf_TellsAMissingPathAndALinkApartWithoutAFault)
{
    TempFolder folder;
    std::string file = folder.Write("file.bin", "x");
    std::string link = folder / "link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(KindOf(folder / "missing", Links::Follow), FileKind::Missing);
    EXPECT_EQ(KindOf(link, Links::NoFollow), FileKind::SymbolicLink);
    EXPECT_EQ(KindOf(link, Links::Follow), FileKind::Regular);
    std::string dangling = folder / "dangling";
    ASSERT_EQ(symlink((folder / "gone").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(KindOf(dangling, Links::Follow), FileKind::Missing) << "a link to nothing leads nowhere";
    EXPECT_EQ(KindOf(dangling, Links::NoFollow), FileKind::SymbolicLink);
}
