// The files the packer makes, through the system's own calls: a temporary file put in the place of another,
// and the modification time set on a file as the system reads it back.
#include <gtest/gtest.h>

#include <chrono>

#include "packer/platform/file_system.h"
#include "packer/platform/writable_file.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

namespace {

// A new file beside `target` holding `content`, closed, with `modified` as its time if given.
std::string TemporaryFileHolding(const TempFolder& folder, const std::string& content,
                                 const std::optional<timespec>& modified = std::nullopt)
{
    SystemFailure failure;
    std::optional<TemporaryFile> made = CreateTemporaryFile(folder.Path().string(), "target", failure);
    if (!made)
        throw std::runtime_error("cannot make a temporary file");
    std::vector<std::uint8_t> bytes = fixture::Bytes(content);
    std::optional<std::size_t> written = made->file->Write(bytes, failure);
    if (!written || *written != bytes.size() || (modified && !made->file->SetModified(*modified, failure)) ||
        !made->file->Close(failure))
        throw std::runtime_error("cannot write " + made->path);
    return made->path;
}

}  // namespace

TEST(ReplaceFile, AnExistingFile_IsReplacedInOneStep)
{
    TempFolder folder;
    std::string target = folder.Write("target", "the file of yesterday");
    std::string fresh = TemporaryFileHolding(folder, "the file of today");
    SystemFailure failure;
    ASSERT_TRUE(ReplaceFile(fresh, target, failure)) << "error " << failure.error;
    EXPECT_EQ(Content(target), "the file of today");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"target"}) << "the temporary file must be gone";
}

TEST(ReplaceFile, NoFileYet_TheTemporaryOneTakesTheName)
{
    TempFolder folder;
    std::string fresh = TemporaryFileHolding(folder, "the first file");
    SystemFailure failure;
    ASSERT_TRUE(ReplaceFile(fresh, folder / "target", failure)) << "error " << failure.error;
    EXPECT_EQ(Content(folder / "target"), "the first file");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"target"});
}

TEST(WritableFile, ModifiedTime_IsReadBackToTheTickAcrossTheUnixEpoch)
{
    // Ticks of 100 ns, the finest unit both systems keep; before 1970 a time is a negative second and a
    // positive fraction.
    for (const timespec& modified : std::vector<timespec>{
             {0, 0}, {1, 100}, {946684800, 123456700}, {4102444799, 999999900}, {-1, 500000000}, {-86400, 100}}) {
        SCOPED_TRACE(std::to_string(modified.tv_sec) + " s " + std::to_string(modified.tv_nsec) + " ns");
        TempFolder folder;
        std::string path = TemporaryFileHolding(folder, "x", modified);
        SystemFailure failure;
        std::optional<FileStatus> status = StatusOf(path, Links::NoFollow, failure);
        ASSERT_TRUE(status) << "error " << failure.error;
        EXPECT_EQ(status->modified.tv_sec, modified.tv_sec);
        EXPECT_EQ(status->modified.tv_nsec, modified.tv_nsec);
        if (modified.tv_sec >= 0) {
            // The standard library as a second reader, so that one unit wrong both ways is caught too.
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path)).time_since_epoch());
            EXPECT_EQ(seconds.count(), modified.tv_sec) << "as std::filesystem reads it";
        }
    }
}
