// Whether a PE image can be the launcher a bundle starts as: an i386 executable for the Windows GUI,
// carrying the launcher's own resources. A DLL or a console program with an archive added would pass every
// layout check and still never unpack anything.
#pragma once

#include "packer/base/warning_handler.h"
#include "packer/io/byte_source.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resource_tree.h"

namespace sfxpack {

// A Fault, naming the file and what is wrong, unless the image is an i386 Windows GUI executable; a
// warning when it lacks the dialog IDD_EXTRACT or one of the strings 100 to 104 that the launcher shows.
void CheckLauncherImage(const PeImage& image, const ByteSource& file, const WarningHandler& warn);

// Whether `entry` is the launcher's progress dialog, IDD_EXTRACT, which a bundle's launcher carries.
bool IsProgressDialog(const ResourceEntry& entry);

}  // namespace sfxpack
