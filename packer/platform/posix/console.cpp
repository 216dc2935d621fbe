#include "packer/platform/console.h"

#include <cstdio>
#include <unistd.h>

namespace sfxpack {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteError(std::string_view text)
{
    // stderr is unbuffered: each message reaches the terminal whole and at once.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void DrawProgressLine(std::string_view line)
{
    ClearProgressLine();
    WriteError(line);
}

void ClearProgressLine()
{
    // A carriage return and "erase to the end of the line", which every terminal emulator knows.
    WriteError("\r\033[K");
}

}  // namespace sfxpack
