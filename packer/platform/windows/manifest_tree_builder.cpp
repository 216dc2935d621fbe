#include "packer/platform/windows/manifest_tree_builder.h"

#include <algorithm>
#include <utility>

#include "packer/platform/windows/wide.h"
#include "packer/platform/windows/xml_lite_errors.h"
#include "packer/platform/windows/xml_lite_reader.h"

namespace sfxpack {

Problem NotWellFormed(long line, const std::string& what)
{
    return Problem{"line " + std::to_string(line) + ": not well-formed XML: " + what};
}

long LastLine(std::span<const std::uint8_t> bytes)
{
    return 1 + static_cast<long>(std::count(bytes.begin(), bytes.end(), std::uint8_t{'\n'}));
}

// The text of the reader's current name, namespace or value, by the getter given.
template <typename Getter>
std::optional<std::wstring_view> TreeBuilder::Wide(Getter getter)
{
    const WCHAR* text = nullptr;
    UINT length = 0;
    if (FAILED((reader_.*getter)(&text, &length)))
        return std::nullopt;
    return std::wstring_view(text ? text : L"", text ? length : 0);
}

Result<ManifestDocument> TreeBuilder::Build()
{
    ManifestDocument document;
    std::vector<ManifestElement*> open;  // the elements whose end is still to come, innermost last
    bool rootSeen = false;
    bool anyNode = false;
    // Every node consumes input, so more reads than bytes means the reader has stopped moving on
    // (Wine's XmlLite repeats a whitespace node at the end of a document that ends too early).
    for (std::size_t reads = 0;; ++reads) {
        if (reads > bytes_.size() + 1)
            return NotWellFormed(LastLine(bytes_), "Premature end of data");
        XmlNodeType type = XmlNodeType_None;
        HRESULT read = reader_.Read(&type);
        if (read == S_FALSE)
            break;
        if (FAILED(read)) {
            encodingRefused_ = !anyNode && RefusesEncoding(read);
            return Malformed(read);
        }
        anyNode = true;
        // libxml2 gives an element the line where its start tag ends: the line on which the node
        // after it begins. White space right after the tag is counted back from the node behind it,
        // since Wine's XmlLite gives white space the line of an earlier node.
        if (pending_ && type == XmlNodeType_Whitespace) {
            std::optional<std::wstring_view> space = Wide(&IXmlReader::GetValue);
            if (!space)
                return Malformed(E_UNEXPECTED);
            pendingNewlines_ += std::count(space->begin(), space->end(), L'\n');
            continue;
        }
        if (pending_) {
            pending_->line = std::max(pending_->line, Line() - pendingNewlines_);
            pending_ = nullptr;
            pendingNewlines_ = 0;
        }
        if (type == XmlNodeType_XmlDeclaration) {
            std::optional<std::string> encoding = DeclaredEncoding();
            if (!encoding)
                return Malformed(E_UNEXPECTED);
            document.declaredEncoding = *encoding;
        } else if (type == XmlNodeType_Element) {
            if (open.empty() && rootSeen)  // XmlLite refuses this itself; kept so that no root replaces the first
                return Malformed(AsResult(WC_E_MOREDATA));
            ManifestElement& element = open.empty() ? document.root : open.back()->children.emplace_back();
            rootSeen = true;
            bool empty = reader_.IsEmptyElement() != FALSE;
            if (std::optional<Problem> problem = Fill(element))
                return *problem;
            pending_ = &element;
            if (!empty)
                open.push_back(&element);
        } else if (type == XmlNodeType_EndElement) {
            if (open.empty())
                return Malformed(AsResult(WC_E_ELEMENTMATCH));
            open.pop_back();
        }
    }
    if (!rootSeen)
        return NotWellFormed(LastLine(bytes_), bytes_.empty() ? "Document is empty"
                                                              : "Start tag expected, '<' not found");
    if (!open.empty())
        return NotWellFormed(LastLine(bytes_), "Premature end of data");
    if (pending_)  // the root was empty and last: its tag ends where the document's content does
        pending_->line = LastContentLine();
    return document;
}

long TreeBuilder::Line()
{
    UINT line = 0;
    return SUCCEEDED(reader_.GetLineNumber(&line)) && line > 0 ? static_cast<long>(line) : 1;
}

long TreeBuilder::LastContentLine() const
{
    std::size_t end = bytes_.size();
    while (end > 0 && (bytes_[end - 1] == ' ' || bytes_[end - 1] == '\t' || bytes_[end - 1] == '\r' ||
                       bytes_[end - 1] == '\n'))
        --end;
    return LastLine(bytes_.first(end));
}

Problem TreeBuilder::Malformed(HRESULT error) { return NotWellFormed(Line(), ErrorText(error)); }

std::optional<std::string> TreeBuilder::DeclaredEncoding()
{
    for (HRESULT at = reader_.MoveToFirstAttribute(); at == S_OK; at = reader_.MoveToNextAttribute()) {
        std::optional<std::wstring_view> name = Wide(&IXmlReader::GetLocalName);
        if (!name)
            return std::nullopt;
        if (*name == L"encoding") {
            std::optional<std::wstring_view> value = Wide(&IXmlReader::GetValue);
            return value ? std::optional<std::string>(Utf8FromWide(*value)) : std::nullopt;
        }
    }
    return std::string();
}

std::optional<TreeBuilder::Name> TreeBuilder::CurrentName()
{
    std::optional<std::wstring_view> qualified = Wide(&IXmlReader::GetQualifiedName);
    std::optional<std::wstring_view> local = Wide(&IXmlReader::GetLocalName);
    std::optional<std::wstring_view> uri = Wide(&IXmlReader::GetNamespaceUri);
    if (!qualified || !local || !uri)
        return std::nullopt;
    std::size_t colon = qualified->find(L':');
    std::wstring_view prefix = colon == std::wstring_view::npos ? std::wstring_view() : qualified->substr(0, colon);
    return Name{std::wstring(prefix), std::wstring(*local), std::wstring(*uri)};
}

// Names, declarations and attributes of the element the reader is on, with the checks of namespaces
// and attributes that libxml2 makes. The namespaces are resolved here from the element's own
// declarations first, because Wine's XmlLite takes a prefix declared again on the element itself in its
// outer meaning, and gives an undeclared prefix no namespace instead of an error.
std::optional<Problem> TreeBuilder::Fill(ManifestElement& element)
{
    std::optional<Name> name = CurrentName();
    if (!name)
        return Malformed(E_UNEXPECTED);
    element.localName = Utf8FromWide(name->local);
    element.line = Line();
    struct Attribute {
        Name name;
        std::wstring value;
        long line;
    };
    std::vector<Attribute> attributes;
    std::vector<std::pair<std::wstring, std::wstring>> bound;  // prefix (empty for the default) and URI
    HRESULT at = reader_.MoveToFirstAttribute();
    for (; at == S_OK; at = reader_.MoveToNextAttribute()) {
        std::optional<Name> attribute = CurrentName();
        std::optional<std::wstring_view> value = Wide(&IXmlReader::GetValue);
        if (!attribute || !value)
            return Malformed(E_UNEXPECTED);
        for (const Attribute& earlier : attributes)
            if (earlier.name.prefix == attribute->prefix && earlier.name.local == attribute->local)
                return NotWellFormed(Line(), "Attribute " +
                                                 Utf8FromWide(attribute->prefix.empty()
                                                                  ? attribute->local
                                                                  : attribute->prefix + L":" + attribute->local) +
                                                 " redefined");
        if (attribute->prefix == L"xmlns") {
            if (value->empty())
                return NotWellFormed(Line(), "xmlns:" + Utf8FromWide(attribute->local) +
                                                 ": Empty XML namespace is not allowed");
            bound.emplace_back(attribute->local, *value);
        } else if (attribute->prefix.empty() && attribute->local == L"xmlns") {
            bound.emplace_back(L"", *value);
        }
        attributes.push_back({std::move(*attribute), std::wstring(*value), Line()});
    }
    if (FAILED(at))
        return Malformed(at);
    if (HRESULT back = reader_.MoveToElement(); FAILED(back))  // S_FALSE when there were no attributes
        return Malformed(back);

    auto resolve = [&](const Name& of) -> std::optional<std::wstring> {
        if (of.prefix == L"xml")
            return std::wstring(L"http://www.w3.org/XML/1998/namespace");
        for (const auto& [prefix, uri] : bound)
            if (prefix == of.prefix)
                return uri;
        if (!of.prefix.empty() && of.uri.empty())
            return std::nullopt;
        return of.uri;
    };
    std::optional<std::wstring> uri = resolve(*name);
    if (!uri)
        return NotWellFormed(element.line, "Namespace prefix " + Utf8FromWide(name->prefix) + " on " +
                                               element.localName + " is not defined");
    element.namespaceUri = Utf8FromWide(*uri);
    std::vector<std::pair<std::wstring, std::wstring>> resolved;  // namespace and local name
    for (const Attribute& attribute : attributes) {
        bool declaration = attribute.name.prefix == L"xmlns" ||
                           (attribute.name.prefix.empty() && attribute.name.local == L"xmlns");
        // xmlns and xmlns:p are declarations, not attributes, which libxml2 keeps apart; it keeps no
        // record of binding the xml prefix, which is bound from the start.
        if (declaration) {
            if (attribute.name.local != L"xml")
                element.declaredNamespaces.push_back(Utf8FromWide(attribute.value));
            continue;
        }
        std::optional<std::wstring> attributeUri =
            attribute.name.prefix.empty() ? std::optional<std::wstring>(L"") : resolve(attribute.name);
        if (!attributeUri)
            return NotWellFormed(attribute.line, "Namespace prefix " + Utf8FromWide(attribute.name.prefix) +
                                                     " for " + Utf8FromWide(attribute.name.local) + " on " +
                                                     element.localName + " is not defined");
        std::pair<std::wstring, std::wstring> key{*attributeUri, attribute.name.local};
        if (!attributeUri->empty() && std::find(resolved.begin(), resolved.end(), key) != resolved.end())
            return NotWellFormed(attribute.line, "Namespaced Attribute " + Utf8FromWide(attribute.name.local) +
                                                     " in '" + Utf8FromWide(*attributeUri) + "' redefined");
        resolved.push_back(std::move(key));
        element.attributes.push_back(
            {Utf8FromWide(*attributeUri), Utf8FromWide(attribute.name.local), Utf8FromWide(attribute.value)});
    }
    return std::nullopt;
}

}  // namespace sfxpack
