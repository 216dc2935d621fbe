// The command-tail derivation over any command line, under code pages 932 and 1252.
//
// Input: byte 0 chooses the code page (bit 0: 932, else 1252); the rest, up to its first zero byte, is the
// command line, copied into a block of exactly its length plus the terminator.
//
// Checked: the tail points into the line, at or before its terminator; it is where an independent
// reading of the rule puts it; the line is left unchanged; and an unquoted program name is passed over
// without asking the code page about any byte.
#include "launcher/command_tail.h"
#include "simwin.h"

#include "fuzz_check.h"
#include "lead_bytes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The rule, step by step: a quoted name runs to the next quote that is not the second byte of a
// double-byte character, an unquoted one to the first byte of 0x20 or below; then bytes 1 to 0x20 are
// passed over. The terminator ends every step.
size_t ReferenceTailIndex(const std::string& line, unsigned codePage)
{
    size_t n = line.size();  // the terminator's index
    size_t i = 0;
    if (n > 0 && line[0] == '"') {
        i = 1;
        while (i < n && line[i] != '"') {
            bool lead = ReferenceLeadByte(codePage, (unsigned char)line[i]);
            i += lead ? 2 : 1;
        }
        if (i > n)  // a lead byte right before the terminator: the terminator still ends the name
            i = n;
        if (i < n)  // the closing quote
            ++i;
    } else {
        while (i < n && (unsigned char)line[i] > 0x20)
            ++i;
    }
    while (i < n && (unsigned char)line[i] <= 0x20)
        ++i;
    return i;
}

void CheckCodePageAgreesWithReference(unsigned codePage)
{
    for (int byte = 0; byte < 256; ++byte)
        FUZZ_CHECK((IsDBCSLeadByte((BYTE)byte) != FALSE) == ReferenceLeadByte(codePage, (unsigned char)byte),
                   "the simulated code page " + std::to_string(codePage) + " and the reference disagree about byte " +
                       std::to_string(byte));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned codePage = size > 0 && (data[0] & 1) ? 932 : 1252;
    std::string line = size > 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : std::string();
    line = line.substr(0, line.find('\0'));

    std::unique_ptr<char[]> block(new char[line.size() + 1]);
    std::memcpy(block.get(), line.c_str(), line.size() + 1);

    // The derivation reads nothing of the simulation but the code page, so one world serves every run.
    static bool ready = [] {
        sim::Reset();
        for (unsigned each : {932u, 1252u}) {
            sim::SetCodePage(each);
            CheckCodePageAgreesWithReference(each);
        }
        return true;
    }();
    (void)ready;
    sim::SetCodePage(codePage);
    sim::ClearJournal();

    LPSTR tail = DeriveCommandTail(block.get());

    FUZZ_CHECK(tail >= block.get() && tail <= block.get() + line.size(), "the tail points outside the line");
    size_t expected = ReferenceTailIndex(line, codePage);
    FUZZ_CHECK((size_t)(tail - block.get()) == expected, "the tail starts at byte " +
                                                             std::to_string(tail - block.get()) + ", the rule says " +
                                                             std::to_string(expected));
    FUZZ_CHECK(std::memcmp(block.get(), line.c_str(), line.size() + 1) == 0, "the command line was changed");
    if (line.empty() || line[0] != '"')
        FUZZ_CHECK(sim::CountCalls("IsDBCSLeadByte") == 0, "a lead-byte test for an unquoted name");
    return 0;
}
