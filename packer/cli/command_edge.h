// What the commands take from the process at its edge: the --stub file, the --codepage, SOURCE_DATE_EPOCH
// and the console for warnings. Wrong values are UsageErrors with advice about the option; the parts
// below get plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "packer/io/byte_source.h"
#include "packer/cli/console.h"
#include "packer/payload/code_page.h"
#include "packer/base/warning_handler.h"

namespace sfxpack {

// The --stub file, or the launcher carried inside sfxpack; a UsageError if there is neither.
std::unique_ptr<ByteSource> OpenStub(const std::optional<std::string>& path);

// The code page of --codepage; a UsageError unless sfxpack takes it.
CodePage OpenCodePage(unsigned number);

// SOURCE_DATE_EPOCH in seconds, if it is set; a UsageError if it is not a plain number of seconds that
// a PE time stamp can hold.
std::optional<std::uint32_t> SourceDateEpoch();

// The same for the variable's value `text` (nullptr when it is not set).
std::optional<std::uint32_t> SourceDateEpochFrom(const char* text);

// The bundle's PE time stamp: `epoch` (SOURCE_DATE_EPOCH) if given, otherwise now, as a linker's would be.
std::uint32_t BundleTimeStamp(std::optional<std::uint32_t> epoch);

WarningHandler WarnOn(Console& console);

}  // namespace sfxpack
