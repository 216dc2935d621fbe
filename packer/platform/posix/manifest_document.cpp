// ParseManifestDocument with libxml2: no network, and no document type declaration, which would let entities
// declared in the manifest stand for text; XmlLite in the Windows build refuses one too.
#include "packer/platform/manifest_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>

namespace sfxpack {

namespace {

// Null, which libxml2 uses for an encoding that was not declared, becomes an empty string.
std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Copies the subtree, so the result outlives the libxml2 document. It calls itself for each child
// element; the parser's own depth limit, in force without XML_PARSE_HUGE, bounds the recursion.
ManifestElement Convert(const xmlNode* node)
{
    ManifestElement element;
    element.namespaceUri = node->ns ? Text(node->ns->href) : "";
    element.localName = Text(node->name);
    element.line = static_cast<long>(xmlGetLineNo(node));
    // libxml2 keeps xmlns declarations in nsDef, apart from the ordinary attributes, so the next
    // loop does not meet them.
    for (const xmlNs* ns = node->nsDef; ns; ns = ns->next)
        element.declaredNamespaces.push_back(Text(ns->href));
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
        // An attribute without a prefix has no namespace, even below a default xmlns.
        element.attributes.push_back({attribute->ns ? Text(attribute->ns->href) : "", Text(attribute->name), Text(value)});
        xmlFree(value);
    }
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            element.children.push_back(Convert(child));
    return element;
}

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

}  // namespace

Result<ManifestDocument> ParseManifestDocument(std::span<const std::uint8_t> bytes)
{
    // libxml2 takes the length as an int; a larger one would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Problem{"line 1: too large for a manifest"};
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context)
        throw std::bad_alloc();
    // NOERROR and NOWARNING only stop the printing; errors still reach the context, where they are
    // read next. The document does not belong to the context, hence its own deleter.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlCtxtReadMemory(context.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                          nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    const xmlError* error = xmlCtxtGetLastError(context.get());
    // A namespace error such as an undeclared prefix can leave a document behind, so the error
    // level is checked as well; a mere warning passes.
    if (!document || (error && error->level >= XML_ERR_ERROR)) {
        std::string message = error && error->message ? error->message : "not well-formed XML\n";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        return Problem{"line " + std::to_string(error ? error->line : 1) + ": not well-formed XML: " + message};
    }
    if (document->intSubset || document->extSubset) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // With two newlines before "<!DOCTYPE" the line is 3. Where the search fails, as in UTF-16
        // bytes, min turns npos into the text's size, which keeps the counted range valid.
        std::size_t at = std::min(text.find("<!DOCTYPE"), text.size());
        long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        return Problem{"line " + std::to_string(line) +
                       ": not well-formed XML: a manifest may not have a document type declaration"};
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root)
        return Problem{"line 1: not well-formed XML: no root element"};
    ManifestDocument manifest;
    manifest.declaredEncoding = Text(document->encoding);
    manifest.root = Convert(root);
    return manifest;
}

}  // namespace sfxpack
