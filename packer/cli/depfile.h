// The depfile of --depfile: the bundle as the one target of a Make rule, every file and folder it was made
// from as prerequisites, each also as a target of an empty rule (as gcc -MP writes them), so that Make does
// not stop on a payload file that has since been removed. Written in the subset of Make's syntax that
// Ninja's depfile reader and GNU Make read alike.
#pragma once

#include <string>
#include <vector>

#include "packer/io/byte_source.h"

namespace sfxpack {

// The depfile's text for the files and the folders read; a Fault that names the first path which the two
// readers cannot be given alike.
std::string DepfileText(const std::string& target, const std::vector<std::string>& files,
                        const std::vector<std::string>& folders);

// Whether `file` reads as a depfile, such as sfxpack writes, which --depfile replaces without --force: its
// first line starts with one target, blanks in it escaped, and a colon.
bool LooksLikeDepfile(const ByteSource& file);

}  // namespace sfxpack
