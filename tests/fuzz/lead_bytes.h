// The lead bytes of the two code pages the fuzz targets run under, written down independently of the
// simulated Windows so that the targets' reference readings do not lean on it.
#ifndef TESTS_FUZZ_LEAD_BYTES_H
#define TESTS_FUZZ_LEAD_BYTES_H

// Shift-JIS lead bytes as Windows' code page 932 has them; 1252 has none.
inline bool ReferenceLeadByte(unsigned codePage, unsigned char byte)
{
    return codePage == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

#endif
