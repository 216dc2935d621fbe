// The element tree of a manifest from an XmlLite reader, with the line numbers and the verdicts on
// namespaces and attributes that the POSIX build's libxml2 gives.
#pragma once

#include <windows.h>
#include <xmllite.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packer/platform/manifest_document.h"

namespace sfxpack {

// "line N: not well-formed XML: what", as libxml2 words it.
Problem NotWellFormed(long line, const std::string& what);

// The last line of the bytes, where libxml2 reports a document that ends too early.
long LastLine(std::span<const std::uint8_t> bytes);

// The element tree from one reader, node by node.
class TreeBuilder {
public:
    TreeBuilder(IXmlReader& reader, std::span<const std::uint8_t> bytes) : reader_(reader), bytes_(bytes) {}

    // Whether the reader stopped at the XML declaration's encoding, which it does not know.
    bool encodingRefused() const { return encodingRefused_; }

    Result<ManifestDocument> Build();

private:
    // A name as written, split at its colon; the prefix is empty where there is none.
    struct Name {
        std::wstring prefix, local, uri;
    };

    long Line();
    long LastContentLine() const;
    Problem Malformed(HRESULT error);
    template <typename Getter>
    std::optional<std::wstring_view> Wide(Getter getter);
    std::optional<std::string> DeclaredEncoding();
    std::optional<Name> CurrentName();
    std::optional<Problem> Fill(ManifestElement& element);

    IXmlReader& reader_;
    std::span<const std::uint8_t> bytes_;
    ManifestElement* pending_ = nullptr;  // the element whose line the next node tells
    long pendingNewlines_ = 0;            // in white space read since pending_
    bool encodingRefused_ = false;
};

}  // namespace sfxpack
