// ParseManifestDocument with the system's XmlLite: no DTD (so no entity is expanded or fetched) and no
// resolver. The tree, its line numbers and what counts as malformed follow the POSIX build's libxml2, so
// that both builds judge a manifest alike; where XmlLite (or Wine's) is more lenient, the checks here make
// up for it.
#include "packer/platform/manifest_document.h"

#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace sfxpack {

namespace {

// XmlLite's error codes are declared as an enumeration of unsigned values; its calls return them as HRESULTs.
constexpr HRESULT AsResult(XmlError error) { return static_cast<HRESULT>(static_cast<unsigned long>(error)); }

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        throw std::bad_alloc();  // only an unpaired surrogate fails, and XmlLite hands none out
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The last line of the bytes, where libxml2 reports a document that ends too early.
long LastLine(std::span<const std::uint8_t> bytes)
{
    return 1 + static_cast<long>(std::count(bytes.begin(), bytes.end(), std::uint8_t{'\n'}));
}

// A COM pointer released when it goes out of scope.
template <typename Interface>
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (pointer_)
            pointer_->Release();
    }
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    void** out() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// The manifest's bytes as the stream XmlLite reads, without a copy. It lives on the parser's stack and
// outlives the reader, which lets go of it first; counting references is therefore only for COM's rules.
class ByteStream final : public ISequentialStream {
public:
    explicit ByteStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream)) {
            *object = static_cast<ISequentialStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override
    {
        std::size_t count = std::min<std::size_t>(wanted, bytes_.size() - offset_);
        std::copy_n(bytes_.data() + offset_, count, static_cast<std::uint8_t*>(buffer));
        offset_ += count;
        if (read)
            *read = static_cast<ULONG>(count);
        return count == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    ULONG references_ = 1;
};

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// CreateXmlReader from xmllite.dll in the system folder, loaded by its full path so that no xmllite.dll
// beside sfxpack.exe or in the current folder is taken instead; nullptr if the system has none.
CreateXmlReaderFunction SystemCreateXmlReader()
{
    static const CreateXmlReaderFunction function = []() -> CreateXmlReaderFunction {
        std::array<wchar_t, MAX_PATH> folder{};
        UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0 || length >= folder.size())
            return nullptr;
        std::wstring path(folder.data(), length);
        path += L"\\xmllite.dll";
        HMODULE module = LoadLibraryW(path.c_str());  // kept loaded for the rest of the run
        if (!module)
            return nullptr;
        return reinterpret_cast<CreateXmlReaderFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "CreateXmlReader")));
    }();
    return function;
}

// What XmlLite's error codes mean, worded like libxml2's messages where there is one to follow.
std::string ErrorText(HRESULT error)
{
    switch (static_cast<unsigned long>(error)) {
    case MX_E_INPUTEND: return "Premature end of data";
    case MX_E_ENCODING:
    case XML_E_INVALIDENCODING: return "Input is not proper for its encoding";
    case MX_E_ENCODINGSWITCH:
    case WC_E_ENCNAME: return "Unsupported encoding";
    case MX_E_ENCODINGSIGNATURE: return "Encoding signature not recognized";
    case WC_E_WHITESPACE: return "Whitespace expected";
    case WC_E_SEMICOLON: return "';' expected";
    case WC_E_GREATERTHAN: return "'>' expected";
    case WC_E_QUOTE: return "Quote expected";
    case WC_E_EQUAL: return "'=' expected";
    case WC_E_LESSTHAN: return "'<' is not allowed in attribute values";
    case WC_E_HEXDIGIT: return "Hexadecimal digit expected";
    case WC_E_DIGIT: return "Decimal digit expected";
    case WC_E_XMLCHARACTER:
    case XML_E_INVALID_DECIMAL:
    case XML_E_INVALID_HEXIDECIMAL:
    case XML_E_INVALID_UNICODE: return "Invalid character";
    case WC_E_NAMECHARACTER:
    case WC_E_NAME: return "Invalid name";
    case WC_E_SYNTAX: return "Syntax error";
    case WC_E_CDSECT:
    case WC_E_CDSECTEND: return "Malformed CDATA section";
    case WC_E_COMMENT: return "Malformed comment";
    case WC_E_ROOTELEMENT: return "Start tag expected, '<' not found";
    case WC_E_ELEMENTMATCH: return "Opening and ending tag mismatch";
    case WC_E_UNIQUEATTRIBUTE: return "Attribute redefined";
    case WC_E_XMLDECL:
    case WC_E_LEADINGXML: return "Malformed XML declaration";
    case WC_E_UNDECLAREDENTITY: return "Entity not defined";
    case WC_E_PI: return "Malformed processing instruction";
    case WC_E_MOREDATA: return "Extra content at the end of the document";
    case WC_E_DTDPROHIBITED: return "A document type declaration is not allowed";
    case NC_E_QNAMECHARACTER:
    case NC_E_QNAMECOLON:
    case NC_E_NAMECOLON: return "Invalid qualified name";
    case NC_E_UNDECLAREDPREFIX: return "Namespace prefix is not defined";
    case NC_E_EMPTYURI: return "Empty XML namespace is not allowed";
    case NC_E_XMLPREFIXRESERVED:
    case NC_E_XMLNSPREFIXRESERVED:
    case NC_E_XMLURIRESERVED:
    case NC_E_XMLNSURIRESERVED: return "Reserved namespace prefix or name";
    case SC_E_MAXELEMENTDEPTH: return "Elements nested too deeply";
    case SC_E_MAXENTITYEXPANSION: return "Too many entity expansions";
    default: {
        std::array<char, 32> code{};
        std::snprintf(code.data(), code.size(), "error 0x%08lX", static_cast<unsigned long>(error));
        return code.data();
    }
    }
}

Problem NotWellFormed(long line, const std::string& what)
{
    return Problem{"line " + std::to_string(line) + ": not well-formed XML: " + what};
}

bool RefusesEncoding(HRESULT error)
{
    return error == AsResult(WC_E_ENCNAME) || error == AsResult(MX_E_ENCODINGSWITCH);
}

// The element tree from one reader, node by node.
class TreeBuilder {
public:
    TreeBuilder(IXmlReader& reader, std::span<const std::uint8_t> bytes) : reader_(reader), bytes_(bytes) {}

    // Whether the reader stopped at the XML declaration's encoding, which it does not know.
    bool encodingRefused() const { return encodingRefused_; }

    Result<ManifestDocument> Build()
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

private:
    long Line()
    {
        UINT line = 0;
        return SUCCEEDED(reader_.GetLineNumber(&line)) && line > 0 ? static_cast<long>(line) : 1;
    }

    long LastContentLine() const
    {
        std::size_t end = bytes_.size();
        while (end > 0 && (bytes_[end - 1] == ' ' || bytes_[end - 1] == '\t' || bytes_[end - 1] == '\r' ||
                           bytes_[end - 1] == '\n'))
            --end;
        return LastLine(bytes_.first(end));
    }

    Problem Malformed(HRESULT error) { return NotWellFormed(Line(), ErrorText(error)); }

    // The text of the reader's current name, namespace or value, by the getter given.
    template <typename Getter>
    std::optional<std::wstring_view> Wide(Getter getter)
    {
        const WCHAR* text = nullptr;
        UINT length = 0;
        if (FAILED((reader_.*getter)(&text, &length)))
            return std::nullopt;
        return std::wstring_view(text ? text : L"", text ? length : 0);
    }

    std::optional<std::string> DeclaredEncoding()
    {
        for (HRESULT at = reader_.MoveToFirstAttribute(); at == S_OK; at = reader_.MoveToNextAttribute()) {
            std::optional<std::wstring_view> name = Wide(&IXmlReader::GetLocalName);
            if (!name)
                return std::nullopt;
            if (*name == L"encoding") {
                std::optional<std::wstring_view> value = Wide(&IXmlReader::GetValue);
                return value ? std::optional<std::string>(Utf8(*value)) : std::nullopt;
            }
        }
        return std::string();
    }

    // A name as written, split at its colon; the prefix is empty where there is none.
    struct Name {
        std::wstring prefix, local, uri;
    };
    std::optional<Name> CurrentName()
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
    std::optional<Problem> Fill(ManifestElement& element)
    {
        std::optional<Name> name = CurrentName();
        if (!name)
            return Malformed(E_UNEXPECTED);
        element.localName = Utf8(name->local);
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
                    return NotWellFormed(Line(), "Attribute " + Utf8(attribute->prefix.empty() ? attribute->local
                                                     : attribute->prefix + L":" + attribute->local) + " redefined");
            if (attribute->prefix == L"xmlns") {
                if (value->empty())
                    return NotWellFormed(Line(), "xmlns:" + Utf8(attribute->local) + ": Empty XML namespace is not allowed");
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
            return NotWellFormed(element.line, "Namespace prefix " + Utf8(name->prefix) + " on " +
                                                   element.localName + " is not defined");
        element.namespaceUri = Utf8(*uri);
        std::vector<std::pair<std::wstring, std::wstring>> resolved;  // namespace and local name
        for (const Attribute& attribute : attributes) {
            bool declaration = attribute.name.prefix == L"xmlns" ||
                               (attribute.name.prefix.empty() && attribute.name.local == L"xmlns");
            // xmlns and xmlns:p are declarations, not attributes, which libxml2 keeps apart; it keeps no
            // record of binding the xml prefix, which is bound from the start.
            if (declaration) {
                if (attribute.name.local != L"xml")
                    element.declaredNamespaces.push_back(Utf8(attribute.value));
                continue;
            }
            std::optional<std::wstring> attributeUri =
                attribute.name.prefix.empty() ? std::optional<std::wstring>(L"") : resolve(attribute.name);
            if (!attributeUri)
                return NotWellFormed(attribute.line, "Namespace prefix " + Utf8(attribute.name.prefix) + " for " +
                                                         Utf8(attribute.name.local) + " on " + element.localName +
                                                         " is not defined");
            std::pair<std::wstring, std::wstring> key{*attributeUri, attribute.name.local};
            if (!attributeUri->empty() && std::find(resolved.begin(), resolved.end(), key) != resolved.end())
                return NotWellFormed(attribute.line, "Namespaced Attribute " + Utf8(attribute.name.local) + " in '" +
                                                         Utf8(*attributeUri) + "' redefined");
            resolved.push_back(std::move(key));
            element.attributes.push_back({Utf8(*attributeUri), Utf8(attribute.name.local), Utf8(attribute.value)});
        }
        return std::nullopt;
    }

    IXmlReader& reader_;
    std::span<const std::uint8_t> bytes_;
    ManifestElement* pending_ = nullptr;  // the element whose line the next node tells
    long pendingNewlines_ = 0;            // in white space read since pending_
    bool encodingRefused_ = false;
};

// The code pages of the encodings a manifest may declare that XmlLite may not know itself (Wine's knows
// UTF-8 and UTF-16 alone), so that the document is read as libxml2 reads it.
std::optional<UINT> CodePageNamed(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    static constexpr std::array<std::pair<std::string_view, UINT>, 24> kCodePages = {{
        {"iso-8859-1", 28591}, {"latin1", 28591}, {"iso_8859-1", 28591}, {"iso-8859-2", 28592},
        {"iso-8859-3", 28593}, {"iso-8859-4", 28594}, {"iso-8859-5", 28595}, {"iso-8859-7", 28597},
        {"iso-8859-9", 28599}, {"iso-8859-15", 28605}, {"us-ascii", 20127}, {"ascii", 20127},
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1257", 1257}, {"shift_jis", 932}, {"euc-jp", 20932},
        {"gb2312", 936}, {"big5", 950}, {"euc-kr", 949}, {"koi8-r", 20866}}};
    for (const auto& [known, codePage] : kCodePages)
        if (known == name)
            return codePage;
    return std::nullopt;
}

// A document whose XML declaration names an encoding, turned into UTF-8 with the declaration saying so.
struct Converted {
    std::string declared;             // the encoding it names; empty if the declaration names none
    std::optional<UINT> codePage;     // nothing if kCodePages does not know the name
    std::optional<std::string> utf8;  // nothing if the bytes are not text in that code page
};

Converted AsUtf8(std::span<const std::uint8_t> bytes)
{
    Converted converted;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t end = text.find("?>");
    if (!text.starts_with("<?xml") || end == std::string_view::npos)
        return converted;
    std::size_t at = text.substr(0, end).find("encoding");
    if (at == std::string_view::npos)
        return converted;
    at += 8;
    auto skipSpace = [&] { while (at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at; };
    skipSpace();
    if (at >= end || text[at] != '=')
        return converted;
    ++at;
    skipSpace();
    if (at >= end || (text[at] != '"' && text[at] != '\''))
        return converted;
    std::size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos || close > end)
        return converted;
    converted.declared = std::string(text.substr(at + 1, close - at - 1));
    converted.codePage = CodePageNamed(converted.declared);
    if (!converted.codePage)
        return converted;
    int size = MultiByteToWideChar(*converted.codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return converted;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(*converted.codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    // The declaration is ASCII in all of these, so it stands at the same offsets in the UTF-8 text.
    converted.utf8 = Utf8(wide).replace(at + 1, close - at - 1, "UTF-8");
    return converted;
}

// The first line that is not UTF-8 in a document read as UTF-8 (no UTF-16 byte-order mark, no NUL bytes,
// no other encoding declared), which Wine's XmlLite reads on with replacement characters where libxml2
// stops. Nothing if every line is UTF-8 or the document is in another encoding.
std::optional<long> FirstLineNotUtf8(std::span<const std::uint8_t> bytes, const std::string& declaredEncoding)
{
    std::string encoding = declaredEncoding;
    std::transform(encoding.begin(), encoding.end(), encoding.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    if (utf16 || (!encoding.empty() && encoding != "UTF-8") || std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    long line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + start,
                                               static_cast<int>(end - start), nullptr, 0) == 0)
            return line;
        start = end + 1;
    }
    return std::nullopt;
}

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
