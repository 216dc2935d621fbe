#include "launcher/command_tail.h"

LPSTR DeriveCommandTail(LPSTR commandLine)
{
    BYTE* at = (BYTE*)commandLine;

    if (*at == '"') {
        ++at;
        while (*at != 0 && *at != '"') {
            // A lead byte takes its trail byte along, so a quote that is a trail byte does not end the
            // name; the terminator still ends the scan.
            if (IsDBCSLeadByte(*at) && at[1] != 0)
                ++at;
            ++at;
        }
        if (*at == '"')
            ++at;
    } else {
        while (*at > ' ')
            ++at;
    }

    while (*at != 0 && *at <= ' ')
        ++at;
    return (LPSTR)at;
}
