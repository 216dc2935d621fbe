/*
 * Turns the HRESULTs that XmlLite returns into short English messages and tells a refused encoding
 * from other failures. Both functions judge the code alone and keep no state, so they can be
 * called in any order. Codes that differ only in detail share one message; a code without a case
 * of its own is shown as a number, so the text is never empty.
 */
#include "packer/platform/windows/xml_lite_errors.h"

#include <array>
#include <cstdio>

#include "packer/platform/windows/xml_lite_reader.h"

namespace sfxpack {

std::string ErrorText(HRESULT error)
{
    // XmlLite's codes are unsigned enumerators while HRESULT is signed and negative for a failure;
    // the cast makes the value one that the labels can be compared with.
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
        // "error 0x", eight digits and the terminator take 17 characters, so 32 are ample: E_FAIL,
        // which has no case above, gives "error 0x80004005".
        std::array<char, 32> code{};
        std::snprintf(code.data(), code.size(), "error 0x%08lX", static_cast<unsigned long>(error));
        return code.data();
    }
    }
}

bool RefusesEncoding(HRESULT error)
{
    // The two codes that ErrorText words as "Unsupported encoding". Bytes that do not fit a known
    // encoding (MX_E_ENCODING) give false.
    return error == AsResult(WC_E_ENCNAME) || error == AsResult(MX_E_ENCODINGSWITCH);
}

}  // namespace sfxpack
