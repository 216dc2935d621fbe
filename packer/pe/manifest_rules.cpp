#include "packer/pe/manifest_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "packer/base/ascii_case.h"
#include "packer/io/utf8.h"
#include "packer/pe/manifest_limits.h"
#include "packer/pe/manifest_syntax.h"
#include "packer/platform/manifest_document.h"

namespace sfxpack {

namespace {

constexpr std::string_view kAsmV1 = "urn:schemas-microsoft-com:asm.v1";
constexpr std::string_view kAsmV2 = "urn:schemas-microsoft-com:asm.v2";
constexpr std::string_view kAsmV3 = "urn:schemas-microsoft-com:asm.v3";

// The children of <assembly> that the asm.v1 schema of Windows XP knows; anything else in that namespace
// makes XP refuse the manifest, and with it the program.
constexpr std::array<std::string_view, 9> kKnownAsmV1Children = {
    "noInherit", "noInheritable", "assemblyIdentity", "description", "comInterfaceExternalProxyStub",
    "dependency", "file", "clrClass", "clrSurrogate"};

std::string AtLine(long line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Visits an element before its children, so the first problem in document order is the one
// reported. The recursion goes as deep as the tree, which ManifestLimitProblem has already held to
// kManifestDepthLimit levels.
std::optional<std::string> DoubleDeclaration(const ManifestElement& element)
{
    const auto& declared = element.declaredNamespaces;
    // Each entry is looked for among those after it: in {a, b, a}, i = 0 finds the a at index 2.
    // The quadratic cost stays small because the attribute limit of 256 per element counts
    // declarations too.
    for (std::size_t i = 0; i < declared.size(); ++i)
        if (std::find(declared.begin() + static_cast<std::ptrdiff_t>(i) + 1, declared.end(), declared[i]) !=
            declared.end())
            return AtLine(element.line, "namespace " + Printable(declared[i]) + " is declared twice on <" +
                                            Printable(element.localName) + ">, which crashes Windows XP SP2");
    for (const ManifestElement& child : element.children)
        if (std::optional<std::string> problem = DoubleDeclaration(child))
            return problem;
    return std::nullopt;
}

bool IsTrustInfoNamespace(const std::string& uri) { return uri == kAsmV1 || uri == kAsmV2 || uri == kAsmV3; }

// Any of the three namespaces will do at each step, so a path may mix them. The first match wins,
// and a caller that gets stuck below it does not come back for a later sibling.
const ManifestElement* Child(const ManifestElement& parent, std::string_view localName)
{
    for (const ManifestElement& child : parent.children)
        if (child.localName == localName && IsTrustInfoNamespace(child.namespaceUri))
            return &child;
    return nullptr;
}

// In XML an attribute without a prefix has no namespace, even under a default xmlns. So
// level="..." matches here and x:level="..." does not.
const ManifestAttribute* Attribute(const ManifestElement& element, std::string_view localName)
{
    for (const ManifestAttribute& attribute : element.attributes)
        if (attribute.namespaceUri.empty() && attribute.localName == localName)
            return &attribute;
    return nullptr;
}

}  // namespace

// Only the level varies. trustInfo and application declare asm.v3 themselves, because they would
// otherwise inherit asm.v1 from <assembly>, where Windows XP does not know them.
std::string BundleManifest(ExecutionLevel level)
{
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
               "  <assemblyIdentity type=\"win32\" name=\"sfxpack.bundle\" version=\"1.0.0.0\" "
               "processorArchitecture=\"x86\"/>\n"
               "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
               "    <requestedExecutionLevel level=\"") +
           ExecutionLevelName(level) +
           "\" uiAccess=\"false\"/>\n"
           "  </requestedPrivileges></security></trustInfo>\n"
           "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>\n"
           "    <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/><!-- Vista -->\n"
           "    <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/><!-- 7 -->\n"
           "    <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/><!-- 8 -->\n"
           "    <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/><!-- 8.1 -->\n"
           "    <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/><!-- 10 and 11 -->\n"
           "  </application></compatibility>\n"
           "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>\n"
           "    <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\n"
           "  </windowsSettings></application>\n"
           "</assembly>\n";
}

std::optional<std::string> MakersManifestProblem(std::span<const std::uint8_t> bytes)
{
    if (ManifestAsUtf8(bytes).wasUtf16)
        return AtLine(1, "it is UTF-16 text; the manifest a bundle carries must be UTF-8 (save it so)");
    if (std::optional<std::string> problem = ManifestLimitProblem(bytes))
        return problem;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    long line = 1;
    for (std::size_t start = 0; start <= text.size(); ++line) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (!IsUtf8(text.substr(start, end - start)))
            return AtLine(line, "it is not UTF-8 text");
        start = end + 1;
    }
    if (std::optional<std::string> problem = ManifestSyntaxProblem(bytes))
        return problem;
    Result<ManifestDocument> parsed = ParseManifestDocument(bytes);
    if (!parsed.ok())
        return parsed.problem();
    const ManifestDocument& document = parsed.value();
    const std::string& encoding = document.declaredEncoding;
    if (!encoding.empty() && !EqualIgnoringAsciiCase(encoding, "UTF-8"))
        return AtLine(1, "its XML declaration names the encoding " + Printable(document.declaredEncoding) +
                             "; it must be UTF-8");
    const ManifestElement& root = document.root;
    if (root.localName != "assembly" || root.namespaceUri != kAsmV1)
        return AtLine(root.line, "the root element must be <assembly> in the namespace " + std::string(kAsmV1) +
                                     ", not <" + Printable(root.localName) + ">" +
                                     (root.namespaceUri.empty() ? " without a namespace"
                                                                : " in " + Printable(root.namespaceUri)));
    for (const ManifestElement& child : root.children)
        if (child.namespaceUri == kAsmV1 &&
            std::find(kKnownAsmV1Children.begin(), kKnownAsmV1Children.end(), child.localName) ==
                kKnownAsmV1Children.end()) {
            // Appended rather than "<" + ...: g++ 12 at -O3 reports a false overlap (-Wrestrict) in the latter.
            std::string element = "<";
            element += Printable(child.localName);
            return AtLine(child.line, element + "> is not an element of the asm.v1 namespace, and Windows XP "
                                      "refuses manifests with unknown ones; declare it in its own namespace "
                                      "(asm.v3 for trustInfo and application)");
        }
    return DoubleDeclaration(root);
}

RequestedLevel ReadRequestedLevel(const ByteSource& file, std::uint64_t offset, std::uint64_t size)
{
    if (size > kStoredManifestSizeLimit) {
        RequestedLevel reading;
        reading.manifest = InstallerFacts::Manifest::BeyondLimits;
        reading.problem = ManifestTooLong(size);
        return reading;
    }
    return ReadRequestedLevel(file.Read(offset, static_cast<std::size_t>(size)));
}

RequestedLevel ReadRequestedLevel(std::span<const std::uint8_t> stored)
{
    using Manifest = InstallerFacts::Manifest;
    RequestedLevel reading;
    auto malformed = [&](const std::string& problem) {
        reading.manifest = Manifest::Malformed;
        reading.problem = "is not well-formed (" + problem + ")";
        return reading;
    };
    ManifestText text = ManifestAsUtf8(stored);
    if (text.problem)
        return malformed(*text.problem);
    // The limits hold for the text as the parsers read it, decoded from UTF-16 where it was.
    const std::vector<std::uint8_t>& bytes = text.bytes;
    if (std::optional<std::string> problem = ManifestLimitProblem(bytes)) {
        reading.manifest = Manifest::BeyondLimits;
        reading.problem = *problem;
        return reading;
    }
    if (std::optional<std::string> problem = ManifestSyntaxProblem(bytes))
        return malformed(*problem);
    Result<ManifestDocument> parsed = ParseManifestDocument(bytes);
    if (!parsed.ok())
        return malformed(parsed.problem());
    // assembly / trustInfo / security / requestedPrivileges / requestedExecutionLevel, the path Windows reads.
    const ManifestElement* at = &parsed.value().root;
    for (std::string_view step : {"trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"}) {
        at = Child(*at, step);
        if (!at)
            return reading;
    }
    const ManifestAttribute* uiAccess = Attribute(*at, "uiAccess");
    reading.uiAccess = uiAccess && EqualIgnoringAsciiCase(uiAccess->value, "true");
    const ManifestAttribute* level = Attribute(*at, "level");
    if (!level)
        return reading;
    reading.level = ExecutionLevelNamed(level->value);
    if (!reading.level) {
        reading.manifest = Manifest::UnknownLevel;
        reading.problem = "asks for the unknown execution level \"" + Printable(level->value) + "\" (line " +
                          std::to_string(at->line) + ")";
        return reading;
    }
    reading.manifest = Manifest::WithLevel;
    return reading;
}

}  // namespace sfxpack
