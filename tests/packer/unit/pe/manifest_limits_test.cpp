// What a manifest may be, decided on the bytes before either build's XML parser sees them: the boundaries,
// and the documents on which libxml2 and XmlLite disagreed, which must now get one verdict in both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/pe/manifest_limits.h"
#include "packer/pe/manifest_rules.h"

namespace sfxpack {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A maker's manifest whose <x> element nests `depth` levels below <assembly> and carries `attributes`.
std::string Manifest(std::size_t depth, std::size_t attributes = 1, const std::string& declaration = kDeclaration)
{
    std::string nested;
    for (std::size_t i = 1; i < depth; ++i)
        nested = "<a>" + nested + "</a>";
    std::string x = "<x xmlns=\"urn:x\"";
    for (std::size_t i = 1; i < attributes; ++i)
        x += " a" + std::to_string(i) + "='>'";
    return declaration + "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n" + x + ">" +
           nested + "</x></assembly>\n";
}

struct LimitCase {
    const char* what;
    std::string text;
    const char* problem;  // a part of the message, or nullptr when within the limits
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.what; }

class ManifestLimitTable : public testing::TestWithParam<LimitCase> {};

// The limits alone, and then the whole check of a maker's manifest, which runs this build's parser on what
// passes: a boundary case that passes the limits must be a manifest both parsers take.
TEST_P(ManifestLimitTable, SameVerdictBeforeAnyParser)
{
    const LimitCase& c = GetParam();
    std::optional<std::string> problem = ManifestLimitProblem(Bytes(c.text));
    std::optional<std::string> maker = MakersManifestProblem(Bytes(c.text));
    if (!c.problem) {
        EXPECT_FALSE(problem) << c.what << ": " << *problem;
        EXPECT_FALSE(maker) << c.what << ": this build's parser refuses it: " << *maker;
        return;
    }
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
    EXPECT_EQ(maker, problem) << c.what << ": the limits decide before the parser";
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, ManifestLimitTable,
    testing::Values(
        // <assembly> is level 1 and <x> level 2, so Manifest(n) reaches n + 1 levels.
        LimitCase{"nested to the limit", Manifest(kManifestDepthLimit - 1), nullptr},
        LimitCase{"nested one deeper", Manifest(kManifestDepthLimit), "line 3: elements are nested more than 64"},
        LimitCase{"nested 256 deep (libxml2 took it, XmlLite did not)", Manifest(255), "nested more than 64"},
        LimitCase{"attributes to the limit, '>' in their values", Manifest(1, kManifestAttributeLimit), nullptr},
        LimitCase{"one attribute more", Manifest(1, kManifestAttributeLimit + 1), "more than 256 attributes"},
        LimitCase{"a zero byte after the end tag (XmlLite took it)", Manifest(1) + std::string(1, '\0'),
                  "line 4: it holds a zero byte"},
        LimitCase{"XML 1.1 (XmlLite took &#x1; in it)",
                  Manifest(1, 1, "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n") + "<!-- &#x1; -->",
                  "its XML declaration names version 1.1; a manifest is XML 1.0"},
        LimitCase{"version in single quotes", Manifest(1, 1, "<?xml version='1.0'?>\n"), nullptr},
        LimitCase{"no declaration", Manifest(1, 1, ""), nullptr},
        LimitCase{"a byte-order mark before the declaration", "\xEF\xBB\xBF" + Manifest(1), nullptr},
        LimitCase{"a comment and CDATA full of tags", Manifest(1) + "<!-- <a><a><a> -->", nullptr},
        LimitCase{"a processing instruction with '>' and tags in it, then nesting to the limit",
                  [] {
                      std::string text = Manifest(kManifestDepthLimit - 1);
                      return text.insert(text.find("<assembly"), "<?pi > <a><a><a><a><a><a> ?>\n");
                  }(),
                  nullptr},
        LimitCase{"an empty element one deeper counts as a level",
                  [] {
                      std::string text = Manifest(kManifestDepthLimit - 1);
                      return text.replace(text.find("<a></a>"), 7, "<a><e/></a>");
                  }(),
                  "nested more than 64"},
        LimitCase{"exactly the size limit of blanks", Manifest(1) + std::string(kManifestSizeLimit - Manifest(1).size(), ' '),
                  nullptr},
        LimitCase{"one byte beyond it", Manifest(1) + std::string(kManifestSizeLimit + 1 - Manifest(1).size(), ' '),
                  "1048577 bytes long, more than the 1048576"}));

// An element's start tag with one attribute more than the limit, or nested one level deeper than it: what
// markup that is no element (a comment, CDATA, a processing instruction) may hold, '>' before it included.
std::string TooManyAttributes()
{
    std::string tag = "<a";
    for (std::size_t i = 0; i <= kManifestAttributeLimit; ++i)
        tag += " b" + std::to_string(i) + "=\"1\"";
    return tag + ">";
}

std::string TooDeep()
{
    std::string tags;
    for (std::size_t i = 0; i <= kManifestDepthLimit; ++i)
        tags += "<a>";
    return tags;
}

// `inside` as the content of <x>, or before <assembly> where only a comment or a processing instruction may be.
std::string WithContent(const std::string& inside, bool beforeTheRoot = false)
{
    std::string text = Manifest(1);
    if (beforeTheRoot)
        return text.insert(kDeclaration.size(), inside + "\n");
    return text.insert(text.find("</x>"), inside);
}

INSTANTIATE_TEST_SUITE_P(
    MarkupThatHoldsNoElements, ManifestLimitTable,
    testing::Values(
        LimitCase{"a comment holding '>' and then a tag of too many attributes",
                  WithContent("<!-- > " + TooManyAttributes() + " -->"), nullptr},
        LimitCase{"a comment before the root holding '>' and tags nested too deep",
                  WithContent("<!-- > " + TooDeep() + " -->", true), nullptr},
        LimitCase{"a comment holding '->' before its end", WithContent("<!-- -> " + TooManyAttributes() + " -->"),
                  nullptr},
        LimitCase{"CDATA holding '>' and then a tag of too many attributes",
                  WithContent("<![CDATA[ > " + TooManyAttributes() + " ]]>"), nullptr},
        LimitCase{"CDATA holding ']]' and '>' apart", WithContent("<![CDATA[ ]] > " + TooDeep() + " ]]>"), nullptr},
        LimitCase{"a processing instruction holding '>' and then a tag of too many attributes",
                  WithContent("<?maker > " + TooManyAttributes() + " ?>"), nullptr},
        LimitCase{"a processing instruction before the root holding '>' and tags nested too deep",
                  WithContent("<?maker > " + TooDeep() + " ?>", true), nullptr},
        LimitCase{"the same tag outside the comment", WithContent("<!-- > -->" + TooManyAttributes() + "</a>"),
                  "more than 256 attributes"}));

TEST(ManifestLimits, SiblingsDoNotAddUpToDepth)
{
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "<a/><b></b>";
    EXPECT_FALSE(ManifestLimitProblem(Bytes("<assembly>" + many + "</assembly>")));
}

TEST(ManifestLimits, InstallersManifestBeyondTheLimits_IsNotReadAsMalformed)
{
    RequestedLevel reading = ReadRequestedLevel(Bytes(Manifest(kManifestDepthLimit)));
    EXPECT_EQ(reading.manifest, InstallerFacts::Manifest::BeyondLimits);
    EXPECT_NE(reading.problem.find("nested more than"), std::string::npos) << reading.problem;
}

}  // namespace
}  // namespace sfxpack
