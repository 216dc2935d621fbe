// XmlLite's error codes in the words the POSIX build's libxml2 uses, so that both builds report a manifest
// alike.
#pragma once

#include <windows.h>

#include <string>

namespace sfxpack {

// What an error code means, worded like libxml2's message where there is one to follow; the code itself
// in hexadecimal otherwise.
std::string ErrorText(HRESULT error);

// Whether the reader stopped because the document declares an encoding it does not know.
bool RefusesEncoding(HRESULT error);

}  // namespace sfxpack
