// Bytes as upper-case hexadecimal, the form in which the probes print what a conversion made.
#pragma once

#include <cstdio>
#include <string>

inline std::string Hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02X", byte);
        out += two;
    }
    return out;
}
