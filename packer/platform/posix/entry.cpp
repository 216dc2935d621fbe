#include "packer/platform/entry.h"

// The arguments are the bytes the caller gave; the packer reads them as UTF-8 and escapes what is not.
int main(int argc, char** argv)
{
    return sfxpack::RunProgram(std::vector<std::string>(argv + 1, argv + argc));
}
