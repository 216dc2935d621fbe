// The file a bundle is written to appears whole or not at all.
#include <gtest/gtest.h>

#include <csignal>

#include "packer/base/interruption.h"
#include "packer/io/output_sink.h"
#include "packer/platform/interruption.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

TEST(AtomicOutputFile, Committed_AppearsWithAllItsBytesAndNothingElse)
{
    TempFolder folder;
    std::string target = folder / "bundle.exe";
    {
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("0000 tail"));
        std::vector<std::uint8_t> large(3 << 20, 'x');
        out.Write(large);
        out.Patch(0, fixture::Bytes("head"));
        EXPECT_EQ(out.Position(), 9u + large.size());
        EXPECT_FALSE(std::filesystem::exists(target)) << "the target must not appear before Commit";
        // Beside the target, so that the rename cannot cross file systems and a signal knows what to remove.
        std::vector<std::string> pending = folder.Names();
        EXPECT_TRUE(pending.size() == 1 && pending[0].starts_with(".bundle.exe."))
            << "the temporary file must be hidden beside the target, found " << testing::PrintToString(pending);
        out.Commit();
    }
    std::string content = Content(target);
    EXPECT_EQ(content.substr(0, 9), "head tail");
    EXPECT_EQ(content.size(), 9u + (3 << 20));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bundle.exe"});
    EXPECT_NE(std::filesystem::status(target).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none)
        << "a bundle is a program";
}

TEST(AtomicOutputFile, CommittedOverThePreviousBundle_ReplacesIt)
{
    TempFolder folder;
    std::string target = folder.Write("bundle.exe", "the bundle of yesterday");
    {
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("the bundle of today"));
        out.Commit();
    }
    EXPECT_EQ(Content(target), "the bundle of today");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bundle.exe"}) << "the temporary file must be gone";
}

TEST(AtomicOutputFile, AbandonedWithoutCommit_LeavesThePreviousBundleAlone)
{
    TempFolder folder;
    std::string target = folder.Write("bundle.exe", "the bundle of yesterday");
    {
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("half a bundle"));
    }
    EXPECT_EQ(Content(target), "the bundle of yesterday");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bundle.exe"}) << "the temporary file must be gone";
}

TEST(AtomicOutputFile, CtrlCBeforeTheRename_LeavesThePreviousBundleAndNoTemporaryFile)
{
    TempFolder folder;
    std::string target = folder.Write("bundle.exe", "the bundle of yesterday");
    // In a child process, since a noted interruption stays noted for the rest of the process. The child
    // starts with Ctrl-C's default action whatever this process inherited, since an ignored one stays ignored.
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_DFL);
            WatchForInterruption();
            int noted = 0;
            try {
                AtomicOutputFile out(target);
                out.Write(std::vector<std::uint8_t>(1 << 20, 'x'));  // written through: nothing is left to flush
                DeliverCtrlC();  // as if it came while the bundle was being synced to disk
                out.Commit();
            } catch (const Interrupted& interruption) {
                noted = interruption.cause;
            }
            bool untouched = Content(target) == "the bundle of yesterday" &&
                             folder.Names() == std::vector<std::string>{"bundle.exe"};
            std::_Exit(noted != 0 && noted == NotedInterruption() && untouched ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
