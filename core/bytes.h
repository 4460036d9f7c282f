// Byte-order helpers: every multi-byte field of either format goes through these.
#pragma once

#include <cstdint>

namespace s3m2qrn {

inline uint32_t get_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t get_le24(const uint8_t* p) { return get_le16(p) | uint32_t(p[2]) << 16; }

inline uint32_t get_be24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

// A signed 32-bit little-endian field, as the S3M instrument header stores length, loop and c2spd.
inline int32_t get_le32s(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

inline void put_le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void put_le24(uint8_t* p, uint32_t v) {
    put_le16(p, v);
    p[2] = uint8_t(v >> 16);
}

inline void put_be24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}

inline void put_le32(uint8_t* p, uint32_t v) {
    put_le24(p, v);
    p[3] = uint8_t(v >> 24);
}

}  // namespace s3m2qrn
