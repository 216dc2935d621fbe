// Paths as the Windows build cuts and joins them: every root form Windows has ("C:\", "C:", "\", UNC and
// "\\?\" paths) stays whole, and a drive's bare "C:" stays relative to that drive's current folder.
#include <gtest/gtest.h>

#include "packer/platform/file_system.h"

using namespace sfxpack;

TEST(WindowsPaths, SplitPath_KeepsEveryRootWhole)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"a\\b\\c", "a\\b", "c"},
        {"a/b/c", "a/b", "c"},
        {"c", "", "c"},
        {"C:c", "C:", "c"},
        {"C:\\c", "C:\\", "c"},
        {"C:/c", "C:/", "c"},
        {"\\c", "\\", "c"},
        {"C:\\a\\\\c", "C:\\a", "c"},
        {"\\\\server\\share\\c", "\\\\server\\share\\", "c"},
        {"\\\\server\\share\\a\\c", "\\\\server\\share\\a", "c"},
        {"\\\\?\\C:\\c", "\\\\?\\C:\\", "c"},
        {"\\\\?\\C:\\a\\c", "\\\\?\\C:\\a", "c"},
        {"\\\\?\\UNC\\server\\share\\c", "\\\\?\\UNC\\server\\share\\", "c"},
    };
    for (const Case& c : cases) {
        PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

TEST(WindowsPaths, JoinPath_UsesTheFolderSeparatorAndLeavesABareDriveRelative)
{
    struct Case {
        const char* folder;
        const char* joined;
    } cases[] = {
        {"C:", "C:name"},  // the drive's current folder, not its root
        {"C:\\", "C:\\name"},
        {"C:/", "C:/name"},
        {"C:dir", "C:dir\\name"},
        {"dir", "dir\\name"},
        {"a/b", "a/b/name"},
        {"a\\b/c", "a\\b/c/name"},
        {"a/b\\c", "a/b\\c\\name"},
        {"dir\\", "dir\\name"},
        {"", "name"},
        {"\\\\server\\share", "\\\\server\\share\\name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.folder, "name"), c.joined) << "'" << c.folder << "'";
}

TEST(WindowsPaths, ForwardSlashed_TurnsEveryBackslashIntoASlash)
{
    EXPECT_EQ(ForwardSlashed("C:\\a\\b/c"), "C:/a/b/c");
    EXPECT_EQ(ForwardSlashed("\\\\server\\share"), "//server/share");
}
