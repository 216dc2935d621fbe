// A bundle's temporary file beside a target whose name is as long as a folder holds. Linux only for now:
// under wine64 the temporary file of a 247-byte name cannot be made ("File not found"), which the
// end-to-end tests under Wine have yet to account for.
#include <gtest/gtest.h>

#include "packer/io/output_sink.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

TEST(AtomicOutputFile, TargetNamesUpToTheLongestAFolderHolds_AreWrittenBesideThemselves)
{
    // 247 bytes is the longest for which "." + name + ".XXXXXX" still fits; "é" is two bytes that a cut
    // must not split.
    for (const std::string& name : {std::string(247, 'b'), std::string(248, 'b'), std::string(255, 'b'),
                                    std::string(244, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9" + "x"}) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        TempFolder folder;
        std::string target = folder / name;
        AtomicOutputFile out(target);
        out.Write(fixture::Bytes("bundle"));
        std::vector<std::string> during = folder.Names();
        ASSERT_EQ(during.size(), 1u) << name.size() << " bytes: the temporary file must be in the target's folder";
        EXPECT_LE(during[0].size(), 255u);
        EXPECT_TRUE(name.starts_with(during[0].substr(1, during[0].size() - 8)))
            << during[0] << ": the temporary name must start with the target's";
        out.Commit();
        EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << name.size() << " bytes";
        EXPECT_EQ(Content(target), "bundle");
    }
}
