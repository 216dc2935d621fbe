// Little-endian integers at any offset, read and written byte by byte: the archive, the PE headers and the
// resources all store them so, often unaligned. Plain inline functions, for the launcher (no C runtime) and
// the packer alike.
#ifndef COMMON_LITTLE_ENDIAN_H
#define COMMON_LITTLE_ENDIAN_H

#include <stdint.h>

static inline uint16_t ReadLe16(const unsigned char* at)
{
    return (uint16_t)(at[0] | (at[1] << 8));
}

static inline uint32_t ReadLe32(const unsigned char* at)
{
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

static inline void WriteLe16(unsigned char* at, uint16_t value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

static inline void WriteLe32(unsigned char* at, uint32_t value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

#endif
