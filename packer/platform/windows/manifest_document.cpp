// ParseManifestDocument with the system's XmlLite: no DTD (so no entity is expanded or fetched) and no
// resolver. The tree, its line numbers and what counts as malformed follow the POSIX build's libxml2, so
// that both builds judge a manifest alike; where XmlLite (or Wine's) is more lenient, the checks here make
// up for it.
#include "packer/platform/manifest_document.h"

#include <limits>
#include <new>
#include <optional>

#include "packer/platform/windows/manifest_encoding.h"
#include "packer/platform/windows/manifest_tree_builder.h"
#include "packer/platform/windows/xml_lite_reader.h"

namespace sfxpack {

namespace {

Result<ManifestDocument> ParseWithXmlLite(std::span<const std::uint8_t> bytes, bool& encodingRefused)
{
    CreateXmlReaderFunction create = SystemCreateXmlReader();
    if (!create)
        return Problem{"line 1: cannot be read: this Windows has no XmlLite (xmllite.dll)"};
    ByteStream stream(bytes);
    Held<IXmlReader> reader;
    HRESULT made = create(__uuidof(IXmlReader), reader.out(), nullptr);
    if (made == E_OUTOFMEMORY)
        throw std::bad_alloc();
    if (FAILED(made) || !reader.get())
        return Problem{"line 1: cannot be read: XmlLite makes no reader"};
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetProperty(XmlReaderProperty_XmlResolver, 0)) || FAILED(reader->SetInput(&stream)))
        return Problem{"line 1: cannot be read: XmlLite refuses the reader's settings"};
    TreeBuilder builder(*reader.get(), bytes);
    Result<ManifestDocument> document = builder.Build();
    encodingRefused = builder.encodingRefused();
    reader->SetInput(nullptr);  // lets go of the stream before it leaves scope; nothing to report on failure
    if (document.ok())
        if (std::optional<long> line = FirstLineNotUtf8(bytes, document.value().declaredEncoding))
            return NotWellFormed(*line, "Input is not proper UTF-8");
    return document;
}

}  // namespace

Result<ManifestDocument> ParseManifestDocument(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Problem{"line 1: too large for a manifest"};
    bool encodingRefused = false;
    Result<ManifestDocument> document = ParseWithXmlLite(bytes, encodingRefused);
    if (!encodingRefused)
        return document;
    Converted converted = AsUtf8(bytes);
    if (converted.declared.empty())
        return document;
    if (!converted.codePage)
        return NotWellFormed(1, "Unsupported encoding " + converted.declared);
    if (!converted.utf8)
        return NotWellFormed(1, "Input is not proper " + converted.declared);
    const std::string& utf8 = *converted.utf8;
    bool refusedAgain = false;  // cannot be: the declaration now names UTF-8
    Result<ManifestDocument> reread =
        ParseWithXmlLite({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()}, refusedAgain);
    if (reread.ok())
        reread.value().declaredEncoding = converted.declared;
    return reread;
}

}  // namespace sfxpack
