// An application manifest as a namespace-resolved element tree. Parsing is the one step that needs an XML
// library; the checks and look-ups on the tree (manifest_rules.h) are plain code, so another parser can
// take this one's place by implementing ParseManifestDocument alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "packer/base/result.h"

namespace sfxpack {

struct ManifestAttribute {
    std::string namespaceUri;  // empty for an attribute without a prefix
    std::string localName;
    std::string value;
};

struct ManifestElement {
    std::string namespaceUri;
    std::string localName;
    long line = 0;
    std::vector<ManifestAttribute> attributes;
    std::vector<std::string> declaredNamespaces;  // the URIs bound by this element's xmlns attributes, in order
    std::vector<ManifestElement> children;
};

struct ManifestDocument {
    std::string declaredEncoding;  // from the XML declaration; empty when it names none
    ManifestElement root;
};

// A Problem says "line N: what" when the bytes are not well-formed XML with namespaces.
Result<ManifestDocument> ParseManifestDocument(std::span<const std::uint8_t> bytes);

}  // namespace sfxpack
