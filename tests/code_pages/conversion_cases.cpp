// The platform's code-page conversion on a few edge cases, one line each, so that the POSIX and the Windows
// implementation can be held to the same answers (test_code_page_tables.py builds and runs it on both).
//
// Usage: conversion_cases CASE...   where CASE is CODEPAGE:to-cp:HEX or CODEPAGE:to-utf8:HEX (HEX may be empty)
// Prints per case: "unknown" (Open gave nullptr), "refused", "incomplete" or the result in hex.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "packer/platform/code_page_conversion.h"
#include "tests/code_pages/hex.h"

namespace {

std::string Bytes(const std::string& hex)
{
    std::string out;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        out.push_back(static_cast<char>(std::strtoul(hex.substr(at, 2).c_str(), nullptr, 16)));
    return out;
}

std::string Run(const std::string& line)
{
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    unsigned number = static_cast<unsigned>(std::strtoul(line.substr(0, first).c_str(), nullptr, 10));
    std::string direction = line.substr(first + 1, second - first - 1);
    auto conversion = sfxpack::CodePageConversion::Open(
        number, direction == "to-cp" ? sfxpack::Direction::ToCodePage : sfxpack::Direction::ToUtf8);
    if (!conversion)
        return "unknown";
    bool incomplete = false;
    std::optional<std::string> out = conversion->Convert(Bytes(line.substr(second + 1)), &incomplete);
    return out ? Hex(*out) : incomplete ? "incomplete" : "refused";
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", Run(argv[i]).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
