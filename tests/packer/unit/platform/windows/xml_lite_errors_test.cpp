// XmlLite's error codes in libxml2's words, for the faults that Windows' XmlLite finds before the tree
// builder does (Wine's XmlLite finds fewer, so the parser's tests under wine64 do not reach them all).
#include <gtest/gtest.h>

#include "packer/platform/windows/xml_lite_errors.h"
#include "packer/platform/windows/xml_lite_reader.h"

using namespace sfxpack;

TEST(XmlLiteErrors, EachFaultOfAManifest_IsWordedAsLibxml2WordsIt)
{
    const std::pair<XmlError, const char*> cases[] = {
        {WC_E_UNIQUEATTRIBUTE, "Attribute redefined"},
        {WC_E_ELEMENTMATCH, "Opening and ending tag mismatch"},
        {MX_E_INPUTEND, "Premature end of data"},
        {WC_E_MOREDATA, "Extra content at the end of the document"},
        {WC_E_ROOTELEMENT, "Start tag expected, '<' not found"},
        {NC_E_UNDECLAREDPREFIX, "Namespace prefix is not defined"},
        {NC_E_EMPTYURI, "Empty XML namespace is not allowed"},
        {WC_E_UNDECLAREDENTITY, "Entity not defined"},
        {WC_E_DTDPROHIBITED, "A document type declaration is not allowed"},
        {WC_E_XMLCHARACTER, "Invalid character"},
        {XML_E_INVALID_UNICODE, "Invalid character"},
        {WC_E_ENCNAME, "Unsupported encoding"},
        {MX_E_ENCODING, "Input is not proper for its encoding"},
        {SC_E_MAXELEMENTDEPTH, "Elements nested too deeply"},
    };
    for (const auto& [code, words] : cases)
        EXPECT_EQ(ErrorText(AsResult(code)), words) << "XmlLite's error 0x" << std::hex << code;
    EXPECT_EQ(ErrorText(static_cast<HRESULT>(0xC00CEFFFul)), "error 0xC00CEFFF") << "a code without words";
}
