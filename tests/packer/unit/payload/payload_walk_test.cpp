// Walking a payload folder: what is taken, in which order, and what is only warned about.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/base/fault.h"
#include "packer/payload/payload_walk.h"
#include "fixtures/permission_checks.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

namespace {

// Keeps the order of payload.files, so a comparison with a literal list tests the order of the
// walk as well as its contents.
std::vector<std::string> Paths(const Payload& payload)
{
    std::vector<std::string> paths;
    for (const PayloadFile& file : payload.files)
        paths.push_back(file.relativePath);
    return paths;
}

// Joins subject and message as "subject: message", which lets one search string cover the path and
// the reason together.
std::vector<std::string> Warnings(const Payload& payload)
{
    std::vector<std::string> lines;
    for (const PayloadWarning& warning : payload.warnings)
        lines.push_back(warning.subject + ": " + warning.message);
    return lines;
}

// Looks for the part anywhere in a line and gives false for an empty list. When it is used to show
// that something is absent, the part should be short enough to match every wording that matters.
bool AnyContains(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace

TEST(WalkPayload, Files_ComeInByteOrderOfTheirUtf8Paths)
{
    TempFolder folder;
    // The files are created out of order, and each holds its own path as content. The expected
    // order follows the byte values: A is 41, Z is 5A, a is 61, and é begins with C3. The slash,
    // 2F, sorts before 0, 30, so a/b/c and a/z come before a0.
    for (const char* path : {"b", "a/z", "a0", "A", "é", "a/b/c", "Z"})
        folder.Write(path, path);
    Payload payload = WalkPayload(folder.Path().string());
    EXPECT_EQ(Paths(payload), (std::vector<std::string>{"A", "Z", "a/b/c", "a/z", "a0", "b", "é"}));
    // Index 2 is a/b/c, the deepest path. Its size is 5 because the content is the five characters
    // of the path itself.
    EXPECT_EQ(payload.files[2].components, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(payload.files[2].sourcePath, folder / "a/b/c");
    EXPECT_EQ(payload.files[2].size, 5u);
}

TEST(WalkPayload, FileDetails_AreTakenFromTheFileSystem)
{
    TempFolder folder;
    std::string path = folder.Write("ro.txt", "x");
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time. The odd nanoseconds show that the time is not cut to whole seconds.
    timespec times[2] = {{0, UTIME_OMIT}, {946684800, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // 0444 takes the write bit from the owner too, which is what ownerMayWrite is expected to
    // reflect.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    Payload payload = WalkPayload(folder.Path().string());
    ASSERT_EQ(payload.files.size(), 1u);
    EXPECT_EQ(payload.files[0].modified.tv_sec, 946684800);
    EXPECT_EQ(payload.files[0].modified.tv_nsec, 123456789);
    EXPECT_FALSE(payload.files[0].ownerMayWrite);
}

TEST(WalkPayload, SymbolicLinks_AreSkippedWithAWarning)
{
    TempFolder folder;
    folder.Write("real.txt", "r");
    std::filesystem::create_directory(folder.Path() / "realdir");
    folder.Write("realdir/inside.txt", "i");
    // The targets are relative to the folder that holds the links, so the first two links lead to
    // real entries. If dir-link were followed, inside.txt would be listed a second time as
    // dir-link/inside.txt.
    std::filesystem::create_symlink("real.txt", folder.Path() / "file-link");
    std::filesystem::create_directory_symlink("realdir", folder.Path() / "dir-link");
    std::filesystem::create_symlink("/etc/passwd", folder.Path() / "outside-link");
    Payload payload = WalkPayload(folder.Path().string());
    EXPECT_EQ(Paths(payload), (std::vector<std::string>{"real.txt", "realdir/inside.txt"}));
    std::vector<std::string> warnings = Warnings(payload);
    for (const char* link : {"file-link", "dir-link", "outside-link"})
        EXPECT_TRUE(AnyContains(warnings, std::string(link) + ": is a symbolic link: skipped")) << link;
}

TEST(WalkPayload, EmptyFolders_AreNamedOnceAtTheirOutermostLevel)
{
    TempFolder folder;
    folder.Write("keep/file", "f");
    // keep itself holds a file, so keep/empty is the outermost level without one. The two folders
    // below it are empty as well but are covered by that one warning.
    std::filesystem::create_directories(folder.Path() / "keep/empty/deeper/deepest");
    std::filesystem::create_directories(folder.Path() / "alone");
    std::filesystem::create_directories(folder.Path() / "linkonly");
    // The only entry of linkonly is skipped, so the folder counts as empty although it has an
    // entry. It therefore brings two warnings, one for the link and one for the folder.
    std::filesystem::create_symlink("../keep/file", folder.Path() / "linkonly/l");
    Payload payload = WalkPayload(folder.Path().string());
    std::vector<std::string> warnings = Warnings(payload);
    // The exact count rules out repeated or additional warnings, which the searches below would
    // not notice.
    EXPECT_EQ(warnings.size(), 4u) << "keep/empty, alone, linkonly and the link inside it";
    EXPECT_TRUE(AnyContains(warnings, "keep/empty: holds no files"));
    EXPECT_FALSE(AnyContains(warnings, "deeper")) << "folders inside an empty one are not named again";
    EXPECT_TRUE(AnyContains(warnings, "alone: holds no files"));
    EXPECT_TRUE(AnyContains(warnings, "linkonly: holds no files"));
    EXPECT_TRUE(AnyContains(warnings, "linkonly/l: is a symbolic link"));
}

TEST(WalkPayload, SpecialFiles_AreSkippedWithAWarning)
{
    TempFolder folder;
    folder.Write("file", "f");
    // Opening a FIFO for reading can wait for a writer, and there is none here, so the test would
    // hang if the walk tried to read the entry.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    Payload payload = WalkPayload(folder.Path().string());
    EXPECT_EQ(Paths(payload), (std::vector<std::string>{"file"}));
    EXPECT_TRUE(AnyContains(Warnings(payload), "pipe: is not a regular file"));
}

TEST(WalkPayload, SomethingThatIsNotAFolder_IsAFaultThatNamesIt)
{
    TempFolder folder;
    std::string file = folder.Write("file", "f");
    // The starting path itself is unusable here, once as a regular file and once because nothing
    // is there. Both end the walk with a fault that carries the path as it was given, unlike a bad
    // entry further down.
    for (const std::string& path : {file, folder / "missing"}) {
        try {
            WalkPayload(path);
            ADD_FAILURE() << path << " was walked";
        } catch (const Fault& fault) {
            EXPECT_EQ(fault.subject(), path);
        }
    }
}

TEST(WalkPayload, UnreadableFolder_IsAnErrorThatNamesItAndTheWalkGoesOn)
{
    TempFolder folder;
    folder.Write("locked/file", "f");
    folder.Write("open/file", "f");
    // With mode 0 an ordinary user can neither list the folder nor enter it. Root is not held back
    // by these bits, hence the guard around the walk.
    chmod((folder / "locked").c_str(), 0);
    // The lambda limits the guard to the walk: it is destroyed on return, before the mode is
    // changed back and the results are examined.
    Payload payload = [&] {
        PermissionChecksEnforced asAnOrdinaryUser;
        return WalkPayload(folder.Path().string());
    }();
    // Restored before the first assertion that could end the test early, so the folder is never
    // left locked.
    chmod((folder / "locked").c_str(), 0700);
    // An unreadable folder is recorded as an error, apart from the warnings, because files may be
    // missing from the payload. An assertion is used since errors[0] is read next.
    ASSERT_EQ(payload.errors.size(), 1u);
    EXPECT_EQ(payload.errors[0].subject, folder / "locked");
    EXPECT_EQ(Paths(payload), (std::vector<std::string>{"open/file"})) << "the walk must go on past it";
    EXPECT_FALSE(AnyContains(Warnings(payload), "holds no files")) << "an unreadable folder is not an empty one";
}
