// The manifest parser of the build (libxml2 on POSIX, XmlLite on Windows) against one table, so that the
// rules of manifest_rules.cpp see the same tree, the same lines and the same refusals on both systems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/platform/manifest_document.h"

namespace sfxpack {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// One line per element, indented by depth: {namespace}name @line, its declarations, its attributes.
void Outline(const ManifestElement& element, int depth, std::string& out)
{
    out += std::string(2 * depth, ' ') + "{" + element.namespaceUri + "}" + element.localName + " @" +
           std::to_string(element.line);
    for (const std::string& uri : element.declaredNamespaces)
        out += " xmlns=" + uri;
    for (const ManifestAttribute& attribute : element.attributes)
        out += " {" + attribute.namespaceUri + "}" + attribute.localName + "=" + attribute.value;
    out += "\n";
    for (const ManifestElement& child : element.children)
        Outline(child, depth + 1, out);
}

struct TreeCase {
    const char* what;
    std::string bytes;
    std::string outline;  // "encoding=NAME" and then the elements
};

std::ostream& operator<<(std::ostream& out, const TreeCase& c) { return out << c.what; }

class ParseManifestDocumentTree : public testing::TestWithParam<TreeCase> {};

TEST_P(ParseManifestDocumentTree, GivesTheTreeBothBuildsAgreeOn)
{
    const TreeCase& c = GetParam();
    Result<ManifestDocument> parsed = ParseManifestDocument(Bytes(c.bytes));
    ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.problem();
    std::string outline = "encoding=" + parsed.value().declaredEncoding + "\n";
    Outline(parsed.value().root, 0, outline);
    EXPECT_EQ(outline, c.outline) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, ParseManifestDocumentTree,
    testing::Values(
        TreeCase{"namespaces by default, by prefix, and the default undeclared",
                 "<assembly xmlns='urn:a' xmlns:p='urn:p' p:x='1' y='2'><p:c p:z='3'/><d xmlns=''/></assembly>",
                 "encoding=\n"
                 "{urn:a}assembly @1 xmlns=urn:a xmlns=urn:p {urn:p}x=1 {}y=2\n"
                 "  {urn:p}c @1 {urn:p}z=3\n"
                 "  {}d @1 xmlns=\n"},
        TreeCase{"a namespace declared twice on one element is listed twice",
                 "<assembly xmlns='urn:schemas-microsoft-com:asm.v1'>\n"
                 "<t:trustInfo xmlns:t='urn:schemas-microsoft-com:asm.v3' xmlns:u='urn:schemas-microsoft-com:asm.v3'/>"
                 "</assembly>",
                 "encoding=\n"
                 "{urn:schemas-microsoft-com:asm.v1}assembly @1 xmlns=urn:schemas-microsoft-com:asm.v1\n"
                 "  {urn:schemas-microsoft-com:asm.v3}trustInfo @2 xmlns=urn:schemas-microsoft-com:asm.v3 "
                 "xmlns=urn:schemas-microsoft-com:asm.v3\n"},
        TreeCase{"the xml prefix is bound without a declaration, and declaring it is not listed",
                 "<a xml:lang='en' xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
                 "encoding=\n{}a @1 {http://www.w3.org/XML/1998/namespace}lang=en\n"},
        TreeCase{"an element's line is the one its start tag ends on",
                 "<assembly\n xmlns='urn:a'\n a='1'>\n<b\n x='2'\n/><c x='a>b'\n>text</c>\n<d/></assembly>\n",
                 "encoding=\n{urn:a}assembly @3 xmlns=urn:a {}a=1\n  {urn:a}b @6 {}x=2\n  {urn:a}c @7 {}x=a>b\n"
                 "  {urn:a}d @8\n"},
        TreeCase{"a root that is empty and last ends on its own line", "<a x='1'\n/>\n\n",
                 "encoding=\n{}a @2 {}x=1\n"},
        TreeCase{"CR LF ends a line once", "<a>\r\n<b/>\r\n\r\n<c/></a>", "encoding=\n{}a @1\n  {}b @2\n  {}c @4\n"},
        TreeCase{"comments, instructions and CDATA are no elements",
                 "<?xml version='1.0'?>\n<!-- c -->\n<?pi x?>\n<a><![CDATA[<x>]]><!-- d --><b/></a>\n<!-- e -->",
                 "encoding=\n{}a @4\n  {}b @4\n"},
        TreeCase{"references in values are replaced, white space in them made spaces",
                 "<a x='&amp;&#65;&lt;&#xE9;' y='1\n2\t3'/>", "encoding=\n{}a @2 {}x=&A<\xC3\xA9 {}y=1 2 3\n"},
        TreeCase{"the declared encoding is given as written, after a UTF-8 byte-order mark",
                 "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<a x='\xE6\x97\xA5'/>",
                 "encoding=utf-8\n{}a @2 {}x=\xE6\x97\xA5\n"},
        TreeCase{"UTF-16 with its byte-order mark",
                 std::string("\xFF\xFE<\0a\0 \0x\0=\0'\0\xE9\0'\0/\0>\0", 22), "encoding=\n{}a @1 {}x=\xC3\xA9\n"},
        TreeCase{"ISO-8859-1 declared and used", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a x='caf\xE9'/>",
                 "encoding=ISO-8859-1\n{}a @2 {}x=caf\xC3\xA9\n"},
        TreeCase{"Shift_JIS declared and used", "<?xml version='1.0' encoding='Shift_JIS'?>\n<a x='\x93\xFA\x96\x7B'/>",
                 "encoding=Shift_JIS\n{}a @2 {}x=\xE6\x97\xA5\xE6\x9C\xAC\n"}),
    [](const testing::TestParamInfo<TreeCase>& info) { return "row" + std::to_string(info.index); });

struct RefusalCase {
    const char* what;
    std::string bytes;
    int line;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.what; }

class ParseManifestDocumentRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ParseManifestDocumentRefusal, NamesTheLineOfWhatIsNotWellFormed)
{
    const RefusalCase& c = GetParam();
    Result<ManifestDocument> parsed = ParseManifestDocument(Bytes(c.bytes));
    ASSERT_FALSE(parsed.ok()) << c.what << " was taken for well-formed";
    std::string expected = "line " + std::to_string(c.line) + ": not well-formed XML: ";
    EXPECT_EQ(parsed.problem().substr(0, expected.size()), expected) << c.what << ": " << parsed.problem();
    EXPECT_GT(parsed.problem().size(), expected.size()) << c.what << ": the problem does not say what is wrong";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, ParseManifestDocumentRefusal,
    testing::Values(
        RefusalCase{"no bytes", "", 1},
        RefusalCase{"a declaration and no element", "<?xml version='1.0'?>\n", 2},
        RefusalCase{"end tags that do not match", "<?xml version='1.0'?>\n<assembly xmlns='urn:a'>\n<file>\n</assembly>", 4},
        RefusalCase{"a document that ends inside elements", "<assembly xmlns='urn:a'>\n<b>\n", 3},
        RefusalCase{"a second root", "<a/>\n<b/>", 2},
        RefusalCase{"text after the root", "<a/>x", 1},
        RefusalCase{"an undeclared prefix on an element", "<a:assembly/>", 1},
        RefusalCase{"an undeclared prefix on an attribute", "<a>\n<b q:x='1'/></a>", 2},
        RefusalCase{"an attribute twice", "<a x='1' x='2'/>", 1},
        RefusalCase{"an attribute twice through two prefixes", "<a xmlns:p='urn:p' xmlns:q='urn:p' p:x='1' q:x='2'/>", 1},
        RefusalCase{"a prefix declared twice", "<a xmlns:p='urn:1' xmlns:p='urn:2'/>", 1},
        RefusalCase{"a prefix bound to no namespace", "<a xmlns:p=''/>", 1},
        RefusalCase{"bytes that are not UTF-8", "<a>\n<b x='\xFF'/></a>", 2},
        RefusalCase{"an entity that is not defined", "<a x='&nope;'/>", 1},
        RefusalCase{"a character reference to NUL", "<a x='&#0;'/>", 1},
        RefusalCase{"a NUL byte", std::string("<a>\0</a>", 8), 1},
        RefusalCase{"a document type declaration, whose entities would stand for text",
                    "<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY e 'asInvoker'>]>\n<a x='&e;'/>", 2},
        RefusalCase{"an encoding no build knows", "<?xml version='1.0' encoding='x-nonesuch'?>\n<a/>", 1}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return "row" + std::to_string(info.index); });

}  // namespace
}  // namespace sfxpack
