// ParseManifestDocument with libxml2: no network, no DTD loading, no entity expansion.
#include "packer/platform/manifest_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>
#include <memory>

namespace sfxpack {

namespace {

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

ManifestElement Convert(const xmlNode* node)
{
    ManifestElement element;
    element.namespaceUri = node->ns ? Text(node->ns->href) : "";
    element.localName = Text(node->name);
    element.line = static_cast<long>(xmlGetLineNo(node));
    for (const xmlNs* ns = node->nsDef; ns; ns = ns->next)
        element.declaredNamespaces.push_back(Text(ns->href));
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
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
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Problem{"line 1: too large for a manifest"};
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context)
        throw std::bad_alloc();
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlCtxtReadMemory(context.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                          nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    const xmlError* error = xmlCtxtGetLastError(context.get());
    if (!document || (error && error->level >= XML_ERR_ERROR)) {
        std::string message = error && error->message ? error->message : "not well-formed XML\n";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        return Problem{"line " + std::to_string(error ? error->line : 1) + ": not well-formed XML: " + message};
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
