// Walking a path byte by byte under a double-byte ANSI code page. In Shift-JIS the second byte of a
// character may be 0x5C, so a backslash splits a path only when it is not such a trail byte.
#ifndef COMMON_DBCS_SCAN_H
#define COMMON_DBCS_SCAN_H

#include "platform/platform.h"

enum DbcsScanState {
    SCAN_ORDINARY = 0,    // an ordinary byte is expected
    SCAN_AFTER_LEAD = 1,  // the previous byte was a lead byte: this one is its trail byte
    SCAN_AFTER_TRAIL = 2  // the byte just passed was a trail byte
};

// The state after passing over `byte`. A trail byte is never asked about: it is whatever follows a lead byte.
static inline DbcsScanState NextScanState(DbcsScanState state, BYTE byte)
{
    if (state == SCAN_AFTER_LEAD)
        return SCAN_AFTER_TRAIL;
    return IsDBCSLeadByte(byte) ? SCAN_AFTER_LEAD : SCAN_ORDINARY;
}

// A backslash met in this state separates path components.
static inline BOOL IsSeparatorAt(DbcsScanState state, BYTE byte)
{
    return state != SCAN_AFTER_LEAD && byte == '\\';
}

#endif
