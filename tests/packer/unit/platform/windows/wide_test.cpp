// How the Windows build hands paths to the system: device names told from their spelling as Windows tells
// them, and the long form "\\?\" from exactly the length where the ordinary one stops working.
#include <gtest/gtest.h>

#include <windows.h>

#include "packer/platform/windows/wide.h"

using namespace sfxpack;

TEST(WindowsDevices, DeviceNames_WithAnExtensionOrBlanksBeforeIt_AreDevicesInEveryFolder)
{
    for (const char* path : {"nul", "NUL", "nul.txt", "nul .txt", "nul   .txt", "Nul .tar.gz", "con", "prn", "aux .c",
                             "conin$", "CONOUT$", "com1", "COM9 .log", "lpt1", "lpt5.txt", "folder\\nul .txt",
                             "folder/aux.h", "C:nul", "C:\\missing folder\\con .txt", "nul ",
                             // the superscripts, which Windows takes for digits here, as the payload's rule has it
                             "COM\u00B9", "lpt\u00B2.txt", "com\u00B3 .log"}) {
        EXPECT_EQ(DeviceKindOf(path), FileKind::CharacterDevice) << "'" << path << "' is not taken for a device";
    }
    EXPECT_EQ(DeviceKindOf("\\\\.\\pipe\\x"), FileKind::Fifo);
    EXPECT_EQ(DeviceKindOf("\\\\.\\C:"), FileKind::CharacterDevice);
    for (const char* path : {"null", "nul_.txt", "a nul", "xnul.txt", "com", "com10", "lptx", "console", "conin",
                             "nul\\file.txt", "\\\\?\\C:\\nul", "setup.exe", "folder\\.nul",
                             "com\u2074", "lpt\u00B9\u00B9"}) {
        EXPECT_EQ(DeviceKindOf(path), std::nullopt) << "'" << path << "' is taken for a device";
    }
}

TEST(WindowsPaths, SystemPath_TakesTheLongFormFromTheLengthCreateDirectoryStopsAt)
{
    // CreateDirectoryW takes no path of MAX_PATH - 12 units or more in the ordinary form.
    constexpr std::size_t kShortFormLimit = MAX_PATH - 12;
    std::string folder = "C:\\sfxpack-test-folder\\";
    std::string longest = folder + std::string(kShortFormLimit - 1 - folder.size(), 'x');
    ASSERT_EQ(longest.size(), kShortFormLimit - 1);
    EXPECT_EQ(SystemPath(longest), WideFromUtf8(longest)) << "the longest path of the ordinary form";
    std::string longer = longest + "x";
    EXPECT_EQ(SystemPath(longer), L"\\\\?\\" + WideFromUtf8(longer)) << "one unit more";
    std::string slashed = "C:/sfxpack-test-folder/" + std::string(kShortFormLimit - 1 - folder.size(), 'x');
    EXPECT_EQ(SystemPath(slashed), WideFromUtf8(longest)) << "slashes become backslashes";
}
