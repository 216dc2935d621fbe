// The depfile's words: each path written so that Ninja and GNU Make read it back alike, or refused by name.
// POSIX only: there a backslash is a character of a name, which the Windows build never meets.
#include <gtest/gtest.h>

#include "packer/base/fault.h"
#include "packer/cli/depfile.h"

using namespace sfxpack;

namespace {

std::string Problem(const std::string& file)
{
    try {
        DepfileText("bundle.exe", {file}, {});
    } catch (const Fault& fault) {
        return fault.what();
    }
    return "";
}

}  // namespace

TEST(Depfile, BackslashThatTheReadersCountDifferently_IsRefusedWherePathsEndAndBeforeEveryEscape)
{
    for (const char* path : {"payload/end\\", "payload\\", "payload/a\\ b", "payload/a\\#b", "payload/a\\$b",
                             "payload/a\\:b", "payload/a\\\\"}) {
        std::string problem = Problem(path);
        EXPECT_NE(problem.find("its name holds a backslash before a blank, '#', '$' or ':' or at its end"),
                  std::string::npos)
            << "'" << path << "' was written: " << problem;
    }
}

TEST(Depfile, BackslashBeforeAnOrdinaryCharacter_IsWrittenAsItIs)
{
    std::string text = DepfileText("bundle.exe", {"payload/a\\b", "payload/a\\\\b"}, {"payload"});
    EXPECT_EQ(text, "bundle.exe: \\\n  payload/a\\b \\\n  payload/a\\\\b \\\n  payload\n"
                    "\npayload/a\\b:\n\npayload/a\\\\b:\n\npayload:\n");
}
