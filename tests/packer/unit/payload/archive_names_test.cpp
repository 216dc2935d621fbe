// Names as the archive stores them: converted to the target code page, refused when Windows could not
// hold them or when the launcher must not write them.
#include <gtest/gtest.h>

#include "packer/payload/archive_names.h"
#include "packer/cli/command_edge.h"
#include "packer/payload/code_page.h"

using namespace sfxpack;

namespace {

// A payload path through the name rules as create takes it: decoded once, then encoded.
Result<std::string> Stored(const std::vector<std::string>& components, unsigned codePage)
{
    // A name can be refused at either step, and the caller gets the message without learning which
    // step it was. The problem is wrapped anew because the two steps return different Result
    // types.
    Result<NameComponents> decoded = DecodePayloadName(components, OpenCodePage(codePage));
    if (!decoded.ok())
        return Problem{decoded.problem()};
    return EncodeArchiveName(decoded.value(), OpenCodePage(codePage));
}

// The count constructor of std::string repeats a single char, but "表" is three bytes in UTF-8, so
// the piece is appended as a whole. A count of zero gives an empty string.
std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

}  // namespace

TEST(EncodeArchiveName, ShiftJisTrailByteBackslash_IsKeptInsideTheCharacter)
{
    // A byte-wise search for backslashes would find two in the stored name and split it into three
    // parts. The literal can run on into "x.txt" because x is not a hex digit and ends the escape
    // before it.
    Result<std::string> name = Stored({"表", "x.txt"}, 932);
    ASSERT_TRUE(name.ok()) << name.problem();
    EXPECT_EQ(name.value(), std::string("\x95\x5C\x5Cx.txt")) << "表 is 95 5C, then one separator";
}

TEST(EncodeArchiveName, OtherCodePages_ConvertTheirOwnCharacters)
{
    // In code page 1252 é is E9 and ï is EF, one byte each where UTF-8 uses two. The second half
    // shows that plain ASCII passes through unchanged and that only the separators are added.
    Result<std::string> western = Stored({"café", "naïve.txt"}, 1252);
    ASSERT_TRUE(western.ok()) << western.problem();
    EXPECT_EQ(western.value(), std::string("caf\xE9\\na\xEFve.txt"));
    Result<std::string> ascii = Stored({"sub", "deeper", "f.dat"}, 932);
    ASSERT_TRUE(ascii.ok());
    EXPECT_EQ(ascii.value(), "sub\\deeper\\f.dat");
}

TEST(EncodeArchiveName, LengthCountsConvertedBytes)
{
    // A MAX_PATH buffer holds 260 characters with the terminating zero, which leaves 259 for the
    // name. The second case reaches the same limit as 1 + 1 + 257.
    EXPECT_TRUE(Stored({std::string(259, 'a')}, 932).ok()) << "259 bytes fit a MAX_PATH buffer";
    EXPECT_TRUE(Stored({"d", std::string(257, 'a')}, 932).ok()) << "the separator counts too";
    // The input is 130 characters and 390 bytes of UTF-8, neither of which is the number reported.
    // Only 130 × 2 converted bytes give 260, one more than fits.
    Result<std::string> tooLong = Stored({Repeat("表", 130)}, 932);
    ASSERT_FALSE(tooLong.ok()) << "130 characters are 260 bytes in code page 932";
    EXPECT_NE(tooLong.problem().find("260 bytes"), std::string::npos) << tooLong.problem();
    EXPECT_NE(tooLong.problem().find("259"), std::string::npos) << tooLong.problem();
}

// One row of the table of refusals. The expected text is matched as a part of the message, so a
// row may give the whole reason or only its kind.
struct RefusedName {
    std::vector<std::string> components;
    unsigned codePage;
    const char* expected;  // in the message
};

// GoogleTest finds this function through the type's namespace and uses it to show the parameter of
// a failing row. Without it the row would be printed as raw bytes. {"docs", "nul.txt"} appears as
// docs/nul.txt in code page 932.
void PrintTo(const RefusedName& name, std::ostream* out)
{
    for (std::size_t i = 0; i < name.components.size(); ++i)
        *out << (i ? "/" : "") << name.components[i];
    *out << " in code page " << name.codePage;
}

// The fixture has no state of its own. It only ties the rows below to the test, which reads its
// row with GetParam.
class EncodeArchiveNameRefuses : public testing::TestWithParam<RefusedName> {};

TEST_P(EncodeArchiveNameRefuses, NameWindowsCannotHold)
{
    const RefusedName& refused = GetParam();
    Result<std::string> name = Stored(refused.components, refused.codePage);
    // Stops the test for an accepted name, since there would be no problem to search in the next
    // line.
    ASSERT_FALSE(name.ok()) << "accepted " << refused.components.back();
    EXPECT_NE(name.problem().find(refused.expected), std::string::npos) << name.problem();
}

// The device rows cover upper, lower and mixed case, extensions, several extensions and a space
// before the extension, since Windows ignores all of these when it looks for a device. A fault in
// a path of one component reads "its name ...", while in a longer path the message quotes the
// component, as with 'nul.txt' and 'ends.'. A backslash inside a component has to be refused
// because it would read back as a separator.
INSTANTIATE_TEST_SUITE_P(
    Names, EncodeArchiveNameRefuses,
    testing::Values(RefusedName{{"表.txt"}, 1252, "'表', which code page 1252 cannot represent"},
                    RefusedName{{"smile😀.txt"}, 932, "'😀', which code page 932 cannot represent"},
                    RefusedName{{"price¥.txt"}, 932, "'¥', which code page 932 cannot represent"},  // would become 0x5C
                    RefusedName{{"\xFF\xFEname"}, 932, "not valid UTF-8"},
                    RefusedName{{"CON"}, 932, "its name is a device name"},
                    RefusedName{{"docs", "nul.txt"}, 932, "its name holds 'nul.txt', a device name"},
                    RefusedName{{"COM0"}, 932, "device name"},
                    RefusedName{{"lpt0.txt"}, 932, "device name"},
                    RefusedName{{"CONIN$"}, 932, "device name"},
                    RefusedName{{"conout$.log"}, 932, "device name"},
                    RefusedName{{"Aux.tar.gz"}, 932, "device name"},
                    RefusedName{{"PRN"}, 932, "device name"},
                    RefusedName{{"COM1"}, 932, "device name"},
                    RefusedName{{"lpt9.log"}, 932, "device name"},
                    RefusedName{{"CON .txt"}, 932, "device name"},
                    // Code page 1252 holds the superscripts, which Windows takes for digits here.
                    RefusedName{{"COM¹"}, 1252, "device name"},
                    RefusedName{{"com².dat"}, 1252, "device name"},
                    RefusedName{{"lpt³.txt"}, 1252, "device name"},
                    RefusedName{{"\xED\xA0\x80name"}, 932, "not valid UTF-8"},  // a UTF-16 surrogate, encoded
                    RefusedName{{"a<b"}, 932, "holds '<'"},
                    RefusedName{{"a>b"}, 932, "holds '>'"},
                    RefusedName{{"c:file"}, 932, "holds ':'"},
                    RefusedName{{"say\"hi\""}, 932, "holds '\"'"},
                    RefusedName{{"a|b"}, 932, "holds '|'"},
                    RefusedName{{"why?"}, 932, "holds '?'"},
                    RefusedName{{"*.txt"}, 932, "holds '*'"},
                    RefusedName{{"back\\slash"}, 932, "holds '\\'"},
                    RefusedName{{"tab\there"}, 932, "holds a control character"},
                    RefusedName{{"line\nbreak"}, 932, "holds a control character"},
                    RefusedName{{"ends.", "f"}, 932, "holds 'ends.', which ends in a dot"},
                    RefusedName{{"ends "}, 932, "its name ends in a space"},
                    RefusedName{{".."}, 932, "'..' component"},
                    RefusedName{{"."}, 932, "'.' component"}));

TEST(EncodeArchiveName, NamesThatOnlyLookLikeDevices_AreAccepted)
{
    // Each name is one step away from a device: COM10 and LPT00 have two digits, LPT has none,
    // CONIN lacks the dollar sign and CONOUT$x has a letter after it. A rule that compared only
    // the beginning would refuse several of them.
    for (const char* name : {"CONSOLE.txt", "COM10", "LPT", "nul_device", "xCON", ".hidden", "a.b.c", "CONIN", "CONOUT$x",
                             "LPT00"})
        EXPECT_TRUE(Stored({name}, 932).ok()) << name;
    // The same near misses with superscript digits: two digits, a letter after the digit, and a
    // letter before the device name. They need code page 1252, which can hold these characters.
    for (const char* name : {"COM¹¹", "LPT¹x.txt", "xCOM²"})
        EXPECT_TRUE(Stored({name}, 1252).ok()) << name;
}

TEST(DecodeArchiveName, StoredShiftJisName_SplitsOnlyAtRealSeparators)
{
    // 95 is a lead byte and takes the first 5C with it as its trail byte. Only the second 5C is a
    // separator, which leaves two components.
    Result<NameComponents> components = DecodeArchiveName("\x95\x5C\x5Cx.txt", OpenCodePage(932));
    ASSERT_TRUE(components.ok()) << components.problem();
    EXPECT_EQ(Utf8Components(components.value()), (std::vector<std::string>{"表", "x.txt"}));
    EXPECT_EQ(components.value()[0].characters, U"表") << "handed on decoded";
}

// The stored field holds bytes as they stand in an archive, in the archive's code page and not in
// UTF-8.
struct HostileName {
    std::string stored;
    const char* expected;
};

// Prints the stored bytes unconverted, so a row that is not valid text can still be named in a
// failure.
void PrintTo(const HostileName& name, std::ostream* out) { *out << name.stored; }

class DecodeArchiveNameRefuses : public testing::TestWithParam<HostileName> {};

// An archive need not have been made by the encoder above, so decoding has to apply the rules for
// names by itself. A name accepted here could direct a write outside the folder being unpacked to.
TEST_P(DecodeArchiveNameRefuses, NameThatWouldLeaveTheTarget)
{
    Result<NameComponents> components = DecodeArchiveName(GetParam().stored, OpenCodePage(932));
    ASSERT_FALSE(components.ok()) << "accepted " << GetParam().stored;
    EXPECT_NE(components.problem().find(GetParam().expected), std::string::npos) << components.problem();
}

// Two backslashes in a row and one at the end both leave a component with nothing in it. A slash
// does not separate stored names, but Windows would take it for a separator, so it is refused as a
// character. In the last row 81 is a lead byte with no trail byte after it.
INSTANTIATE_TEST_SUITE_P(Names, DecodeArchiveNameRefuses,
                         testing::Values(HostileName{"..\\evil.txt", "'..' component"},
                                         HostileName{"a\\..\\..\\evil.txt", "'..' component"},
                                         HostileName{".\\x", "'.' component"},
                                         HostileName{"\\Windows\\evil.dll", "begins with a backslash"},
                                         HostileName{"C:\\evil.txt", "holds ':'"},
                                         HostileName{"a/../../b", "holds '/'"},
                                         HostileName{"a\\\\b", "empty name"},
                                         HostileName{"dir\\", "empty name"},
                                         HostileName{"bad\x81", "not text in code page 932"}));

// Paths given by the name a message shows for them, as the payload's files are.
class ShownPaths {
public:
    std::optional<std::string> Add(std::vector<std::string> components, std::string shown)
    {
        // The path is stored before the name is added, because the callback may look up any index
        // given to collisions_ and the new one has to be valid by then. The same index,
        // paths_.size() - 1, is the identity under which a later collision finds this path.
        paths_.push_back({components, shown, shown});
        return collisions_.Add(DecodePayloadName(components, OpenCodePage(932)).value(), paths_.size() - 1);
    }

private:
    // Grows in step with the calls to Add: the first path is 0, the second 1. Holding positions
    // instead of pointers keeps them valid when the vector reallocates.
    std::vector<CaseCollisions::Described> paths_;
    // The lambda holds this, so an object must stay where it was built: in a copy, the callback
    // would still read the paths of the original.
    CaseCollisions collisions_{[this](std::size_t who) { return paths_[who]; }};
};

TEST(CaseCollisions, NamesDifferingOnlyInCase_CollideAndNameTheEarlierFile)
{
    ShownPaths collisions;
    EXPECT_FALSE(collisions.Add({"Readme.txt"}, "payload/Readme.txt"));
    std::optional<std::string> problem = collisions.Add({"README.TXT"}, "payload/README.TXT");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("payload/Readme.txt"), std::string::npos) << *problem;
    // The same spelling again is reported as a duplicate, not as a difference in case. The first
    // file is the one named, although README.TXT was tried in between.
    std::optional<std::string> twice = collisions.Add({"Readme.txt"}, "payload/again");
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, "is stored twice; the first is payload/Readme.txt");
}

TEST(CaseCollisions, FoldingCoversLettersBeyondAscii)
{
    // Folding limited to A to Z would miss both pairs. The fullwidth letters are characters of
    // their own and must match each other; nothing here asks them to match plain ABC.
    ShownPaths collisions;
    EXPECT_FALSE(collisions.Add({"Äpfel.txt"}, "one"));
    EXPECT_TRUE(collisions.Add({"äpfel.txt"}, "two"));
    EXPECT_FALSE(collisions.Add({"ＡＢＣ"}, "fullwidth upper"));
    EXPECT_TRUE(collisions.Add({"ａｂｃ"}, "fullwidth lower"));
}

TEST(CaseCollisions, FoldersAndFilesOfTheSameName_Collide)
{
    // The order matters: here the file is known first and a later path uses its name as a folder.
    // The second half below builds it up the other way round.
    ShownPaths fileFirst;
    EXPECT_FALSE(fileFirst.Add({"data"}, "payload/data"));
    std::optional<std::string> asFolder = fileFirst.Add({"DATA", "x.bin"}, "payload/DATA/x.bin");
    ASSERT_TRUE(asFolder);
    EXPECT_EQ(*asFolder, "its folder 'DATA' is, ignoring case, the file payload/data; Windows cannot hold both");

    ShownPaths folderFirst;
    EXPECT_FALSE(folderFirst.Add({"Dir", "a"}, "payload/Dir/a"));
    std::optional<std::string> merged = folderFirst.Add({"dir", "b"}, "payload/dir/b");
    ASSERT_TRUE(merged) << "Dir and dir would become one folder on Windows";
    EXPECT_EQ(*merged, "its folder 'dir' differs only in case from 'Dir' of payload/Dir/a; Windows would merge "
                       "them into one");
    // The refused path dir/b has not taken over the entry: the folder is still shown as 'Dir' and
    // credited to payload/Dir/a, the first path that brought it in.
    std::optional<std::string> asFile = folderFirst.Add({"DIR"}, "payload/DIR");
    ASSERT_TRUE(asFile);
    EXPECT_EQ(*asFile, "its name is, ignoring case, the folder 'Dir' of payload/Dir/a; Windows cannot hold both");
}

// The same folder name below different parents is a different folder: each is found from its own parent.
TEST(CaseCollisions, DeepPaths_CollideOnlyWhereTheWholePathMatches)
{
    // The first four paths share folder names but no conflicting place. The folder c of path 2
    // lies below b at the top, not below a/b, and path 3 has b and c exchanged. Path 4 enters the
    // folder a/b/c in the same spelling, which is ordinary sharing.
    ShownPaths collisions;
    EXPECT_FALSE(collisions.Add({"a", "b", "c", "x.txt"}, "1"));
    EXPECT_FALSE(collisions.Add({"b", "c", "x.txt"}, "2"));
    EXPECT_FALSE(collisions.Add({"a", "c", "b", "x.txt"}, "3"));
    EXPECT_FALSE(collisions.Add({"a", "b", "c", "y.txt"}, "4"));
    // Both the folder and the file differ in case from path 1, and the folder is the one reported.
    // The message gives its path from the top, 'a\b\C', not just the last part.
    std::optional<std::string> deep = collisions.Add({"a", "b", "C", "X.TXT"}, "5");
    ASSERT_TRUE(deep);
    EXPECT_EQ(*deep, "its folder 'a\\b\\C' differs only in case from 'a\\b\\c' of 1; Windows would merge them into one");
    // With the folders spelled exactly alike, the comparison gets as far as the file name, where
    // X.txt meets x.txt.
    std::optional<std::string> file = collisions.Add({"a", "b", "c", "X.txt"}, "6");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, "its name differs only in case from that of 1; Windows cannot hold both");
    // Below a/c the name B meets the folder b that only path 3 created, so 3 is named. The folder
    // b directly below a plays no part.
    std::optional<std::string> folderAsFile = collisions.Add({"a", "c", "B"}, "7");
    ASSERT_TRUE(folderAsFile);
    EXPECT_EQ(*folderAsFile, "its name is, ignoring case, the folder 'a\\c\\b' of 3; Windows cannot hold both");
}

TEST(CaseCollisions, DistinctNamesInSharedFolders_DoNotCollide)
{
    // The name "one" occurs twice, but below a and below a/sub. Sharing the folder a in the same
    // spelling is no collision, whether the entries in it are files or folders.
    ShownPaths collisions;
    EXPECT_FALSE(collisions.Add({"a", "one"}, "1"));
    EXPECT_FALSE(collisions.Add({"a", "two"}, "2"));
    EXPECT_FALSE(collisions.Add({"a", "sub", "one"}, "3"));
    EXPECT_FALSE(collisions.Add({"b"}, "4"));
}
