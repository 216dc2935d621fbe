// What a PE image is, said the way a user knows it, and whether CreateProcess can start it: a bundle's
// launcher starts setup.exe with CreateProcess, which takes an executable for x86 or x64 of the Windows GUI
// or console subsystem and nothing else.
#pragma once

#include <optional>
#include <string>

#include "packer/io/byte_source.h"
#include "packer/pe/pe_image.h"

namespace sfxpack {

// Nothing if CreateProcess on x86 or x64 Windows starts `image` as a program; else what it is and why not,
// as a clause after "setup.exe": "is a DLL, which ...".
std::optional<std::string> WhyCreateProcessCannotStart(const PeImage& image);

// Whether `image` is a .NET program of IL alone that asks for no 32-bit process: stored as PE32, it runs as
// a 64-bit process on 64-bit Windows.
bool IsAnyCpuDotNet(const PeImage& image, const ByteSource& file);

// What `image` is, after "it is": "an NSIS installer", "a .NET program", "an EFI application", "a DLL",
// "a 64-bit Windows program" and the like.
std::string DescribeProgram(const PeImage& image, const ByteSource& file);

}  // namespace sfxpack
