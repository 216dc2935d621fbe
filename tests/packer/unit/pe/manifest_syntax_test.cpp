// Manifests that are not well-formed XML in ways libxml2 refuses and Wine's XmlLite reads on: one verdict in
// both builds, decided before either parser; and well-formed neighbours of each, which both parsers take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/pe/manifest_limits.h"
#include "packer/pe/manifest_rules.h"
#include "packer/pe/manifest_syntax.h"

namespace sfxpack {
namespace {

// Checks that malformed manifests get one verdict whichever way they enter. Each table case goes
// through ManifestSyntaxProblem, then through MakersManifestProblem and ReadRequestedLevel, which
// must repeat the first one's message. Well-formed cases must pass all three and still yield
// highestAvailable, which shows that the parser read on past the tested spot. The tests after the
// table cover the limit on comments and UTF-16 input, which an installer's manifest may use and a
// maker's may not.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A maker's manifest asking highestAvailable, with `inside` in <description> and `attributes` on it.
std::string Manifest(const std::string& inside, const std::string& attributes = "",
                     const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
{
    return declaration +
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
           "<description" + attributes + ">" + inside + "</description>\n"
           "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
           "<requestedExecutionLevel level=\"highestAvailable\" uiAccess=\"false\"/>"
           "</requestedPrivileges></security></trustInfo>\n</assembly>\n";
}

struct SyntaxCase {
    const char* what;
    std::string text;
    const char* problem;  // a part of the message, or nullptr for a well-formed manifest
};

// googletest prints a failing parameter through this operator; without it the output would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const SyntaxCase& c) { return out << c.what; }

class ManifestSyntaxTable : public testing::TestWithParam<SyntaxCase> {};

// The check itself, the maker's manifest and an installer's: refused alike, or taken by this build's parser.
TEST_P(ManifestSyntaxTable, OneVerdictBeforeEitherParser)
{
    // The parameter lives as long as the test runs, so a reference is enough.
    const SyntaxCase& c = GetParam();
    std::optional<std::string> problem = ManifestSyntaxProblem(Bytes(c.text));
    std::optional<std::string> maker = MakersManifestProblem(Bytes(c.text));
    RequestedLevel installer = ReadRequestedLevel(Bytes(c.text));
    if (!c.problem) {
        EXPECT_FALSE(problem) << c.what << ": " << *problem;
        EXPECT_FALSE(maker) << c.what << ": this build's parser refuses it: " << *maker;
        // The level stands after <description>, so finding it shows that the content under test
        // did not cut the reading short.
        EXPECT_EQ(installer.level, ExecutionLevel::HighestAvailable) << c.what << ": " << installer.problem;
        return;
    }
    // Ends this case when there is no problem, since the lines below dereference it.
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
    EXPECT_NE(problem->find("not well-formed XML"), std::string::npos) << c.what << ": " << *problem;
    // Whole messages are compared, so a refusal by the parser in its own words would fail here
    // even though the manifest is refused.
    EXPECT_EQ(maker, problem) << c.what;
    EXPECT_EQ(installer.manifest, InstallerFacts::Manifest::Malformed) << c.what;
    // An installer's problem is the same message wrapped in a phrase that reads on from the file's
    // name.
    EXPECT_EQ(installer.problem, "is not well-formed (" + *problem + ")") << c.what;
}

// Many cases stand on either side of a boundary: &#x10FFFF; is the last code point and &#x110000;
// the first beyond it; U+FFFD is allowed, while U+FFFE and U+FFFF are not. Only the exact target
// "xml", in any case, is refused, so xml-stylesheet and xmlfoo pass. In "--->" the first two
// hyphens are followed by a third instead of '>', so they count as "--" inside the comment. In the
// C++ literal, the blank after \x01 also ends the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Classes, ManifestSyntaxTable,
    testing::Values(
        SyntaxCase{"a & b in text", Manifest("a & b"), "line 3: not well-formed XML: an '&' begins no reference"},
        SyntaxCase{"& in an attribute", Manifest("", " x=\"a&b\""), "an '&' begins no reference"},
        SyntaxCase{"an undefined entity", Manifest("&nbsp;"), "the entity &nbsp; is not defined"},
        SyntaxCase{"the five entities and character references", Manifest("&amp;&lt;&gt;&quot;&apos;&#65;&#x10FFFF;&#xE000;"), nullptr},
        SyntaxCase{"a surrogate by reference", Manifest("", " x=\"&#xD800;\""), "refers to U+D800"},
        SyntaxCase{"NUL by decimal reference", Manifest("&#0;"), "refers to U+0000"},
        SyntaxCase{"U+FFFF by reference", Manifest("&#xFFFF;"), "refers to U+FFFF"},
        SyntaxCase{"beyond Unicode by reference", Manifest("&#x110000;"), "refers to"},
        SyntaxCase{"a reference with no digits", Manifest("&#x;"), "is no character reference"},
        SyntaxCase{"a 0x01 byte in a comment", Manifest("<!-- \x01 -->"), "the control character U+0001"},
        SyntaxCase{"a 0x1F byte in text", Manifest("\x1F"), "the control character U+001F"},
        SyntaxCase{"a raw U+FFFE in a comment", Manifest("<!-- \xEF\xBF\xBE -->"), "it holds U+FFFE"},
        SyntaxCase{"a raw U+FFFF in an attribute", Manifest("", " x=\"\xEF\xBF\xBF\""), "it holds U+FFFF"},
        SyntaxCase{"tab, line ends and U+FFFD", Manifest("\t\r\n\xEF\xBF\xBD"), nullptr},
        SyntaxCase{"<?XmL x?>", Manifest("<?XmL x?>"), "a processing instruction may not be named \"XmL\""},
        SyntaxCase{"a second declaration", Manifest("<?xml version=\"1.0\"?>"), "may not be named \"xml\""},
        SyntaxCase{"<?xml-stylesheet?> and other targets", Manifest("<?xml-stylesheet href='a'?><?xmlfoo?>"), nullptr},
        SyntaxCase{"xmlns:xml bound elsewhere", Manifest("", " xmlns:xml=\"urn:x\""), "the prefix xml may be bound to"},
        SyntaxCase{"xmlns:xml bound to its own namespace", Manifest("", " xmlns:xml=\"http://www.w3.org/XML/1998/namespace\""), nullptr},
        SyntaxCase{"xmlns:xmlns declared", Manifest("", " xmlns:xmlns=\"urn:x\""), "the prefix xmlns may not be declared"},
        SyntaxCase{"a prefix bound to the xml namespace", Manifest("", " xmlns:p=\"http://www.w3.org/XML/1998/namespace\""), "is reserved"},
        SyntaxCase{"the default namespace bound to xmlns'", Manifest("", " xmlns=\"http://www.w3.org/2000/xmlns/\""), "is reserved"},
        SyntaxCase{"encoding=\"UTF-16\" on 8-bit bytes",
                   Manifest("", "", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"), "names the encoding UTF-16"},
        SyntaxCase{"encoding='ucs-2' on 8-bit bytes",
                   Manifest("", "", "<?xml version='1.0' encoding='ucs-2'?>\n"), "names the encoding ucs-2"},
        SyntaxCase{"'<' in an attribute value", Manifest("", " x=\"a<b\""), "'<' stands in the value of attribute x"},
        SyntaxCase{"'>' in an attribute value, & in CDATA and comments", Manifest("<![CDATA[a & b <]]><!-- & -->", " x=\"a>b\""), nullptr},
        SyntaxCase{"-- inside a comment", Manifest("<!-- a -- b -->"), "\"--\" stands inside a comment"},
        SyntaxCase{"a comment ending --->", Manifest("<!-- a --->"), "\"--\" stands inside a comment"},
        SyntaxCase{"]]> in text", Manifest("a ]]> b"), "\"]]>\" stands in text"},
        SyntaxCase{"a processing instruction with '>' inside", Manifest("<?pi a > b?>"), nullptr}));

TEST(ManifestLimits, CommentBeyondItsLimit_IsBeyondTheLimitsBeforeAnyParser)
{
    // Wine's XmlLite crashes on a comment of 400,000 bytes, well inside the size limit.
    std::string text = Manifest("<!--" + std::string(400000, 'c') + "-->");
    std::optional<std::string> problem = ManifestLimitProblem(Bytes(text));
    ASSERT_TRUE(problem);
    // The size includes the delimiters: 4 bytes of "<!--", 400000 of text and 3 of "-->" make
    // 400007.
    EXPECT_NE(problem->find("line 3: a comment of 400007 bytes"), std::string::npos) << *problem;
    EXPECT_EQ(ReadRequestedLevel(Bytes(text)).manifest, InstallerFacts::Manifest::BeyondLimits);
    // With the 7 bytes of delimiters this comment is exactly as long as the limit, which is still
    // allowed.
    EXPECT_FALSE(ManifestLimitProblem(Bytes(Manifest("<!--" + std::string(kManifestCommentLimit - 7, 'c') + "-->"))));
}

// Widens each character to two bytes, which is right for ASCII alone: '<' becomes 3C 00 in
// little-endian order and 00 3C in big-endian.
std::vector<std::uint8_t> Utf16(const std::string& ascii, bool little, bool bom = true)
{
    std::vector<std::uint8_t> bytes;
    if (bom)
        bytes = little ? std::vector<std::uint8_t>{0xFF, 0xFE} : std::vector<std::uint8_t>{0xFE, 0xFF};
    for (char c : ascii) {
        bytes.push_back(little ? static_cast<std::uint8_t>(c) : 0);
        bytes.push_back(little ? 0 : static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// As windres writes a manifest saved in UTF-16, and Wine's activation context reads it: by its byte-order mark.
TEST(ReadRequestedLevel, Utf16WithItsByteOrderMark_IsReadInBothByteOrders)
{
    // The table above refuses this encoding name on 8-bit bytes; here the bytes really are UTF-16,
    // so the name must be accepted.
    std::string text = Manifest("x", "", "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n");
    for (bool little : {true, false}) {
        RequestedLevel reading = ReadRequestedLevel(Utf16(text, little));
        EXPECT_EQ(reading.manifest, InstallerFacts::Manifest::WithLevel) << little << ": " << reading.problem;
        EXPECT_EQ(reading.level, ExecutionLevel::HighestAvailable) << little;
    }
    // Without a mark the activation context reads 8-bit text, which then holds zero bytes.
    RequestedLevel unmarked = ReadRequestedLevel(Utf16(text, true, false));
    // Read as 8-bit text, the first '<' is followed at once by a zero byte, and the limits refuse
    // that before well-formedness is considered.
    EXPECT_EQ(unmarked.manifest, InstallerFacts::Manifest::BeyondLimits) << unmarked.problem;
    EXPECT_NE(unmarked.problem.find("zero byte"), std::string::npos) << unmarked.problem;
}

TEST(ReadRequestedLevel, Utf16_IsHeldToTheLimitsOnItsDecodedText)
{
    // 1.5 MiB of UTF-16 decodes to 0.75 MiB, within the limit; 2.5 MiB to more.
    std::string within = Manifest("<!-- a -->" + std::string(kManifestSizeLimit * 3 / 4 - 2000, ' '));
    // The blanks alone are 786432 - 2000 = 784432 characters, or 1568864 bytes as UTF-16. That is
    // more than the limit of 1048576, so the text passes only because it is measured after
    // decoding.
    EXPECT_EQ(ReadRequestedLevel(Utf16(within, true)).manifest, InstallerFacts::Manifest::WithLevel);
    std::string beyond = Manifest(std::string(kManifestSizeLimit + 1, ' '));
    RequestedLevel reading = ReadRequestedLevel(Utf16(beyond, true));
    EXPECT_EQ(reading.manifest, InstallerFacts::Manifest::BeyondLimits);
    // The length reported is that of the decoded text, which for ASCII equals the size of
    // `beyond`, not the doubled size of the bytes passed in.
    EXPECT_NE(reading.problem.find(std::to_string(beyond.size()) + " bytes long"), std::string::npos) << reading.problem;
    // An unpaired surrogate is not UTF-16 text.
    std::vector<std::uint8_t> broken = Utf16(Manifest("x"), true);
    // 00 D8 is U+D800 in little-endian order. It goes in before the final line feed, at an even
    // offset so that the other units stay aligned, and the line feed behind it is no low surrogate
    // to complete the pair.
    broken.insert(broken.end() - 2, {0x00, 0xD8});
    EXPECT_EQ(ReadRequestedLevel(broken).manifest, InstallerFacts::Manifest::Malformed);
}

TEST(MakersManifestProblem, Utf16_IsToldToBeSavedAsUtf8)
{
    // The declaration in this text names UTF-8, so the answer must come from the bytes and not
    // from the encoding name.
    std::optional<std::string> problem = MakersManifestProblem(Utf16(Manifest("x"), true));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("it is UTF-16 text"), std::string::npos) << *problem;
}

}  // namespace
}  // namespace sfxpack
