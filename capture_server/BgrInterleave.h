// Interleaving of separate blue, green and red bytes into B G R triples, for the picture
// converters' AVX2 paths.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

// Stores 32 pixels (96 bytes) at d from their blue, green and red bytes in pixel order. Each
// 128-bit half makes 48 bytes of its 16 pixels in three 16-byte pieces, four pixels at a time.
__attribute__((target("avx2"), always_inline)) inline void StoreBgr32Avx2(std::uint8_t* d, __m256i b8, __m256i g8,
                                                                         __m256i r8) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i packBgr = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i bgLo = _mm256_unpacklo_epi8(b8, g8), bgHi = _mm256_unpackhi_epi8(b8, g8);
  const __m256i rLo = _mm256_unpacklo_epi8(r8, zero), rHi = _mm256_unpackhi_epi8(r8, zero);
  const __m256i q0 = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(bgLo, rLo), packBgr);  // 12 bytes a half
  const __m256i q1 = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(bgLo, rLo), packBgr);
  const __m256i q2 = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(bgHi, rHi), packBgr);
  const __m256i q3 = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(bgHi, rHi), packBgr);
  const __m256i o0 = _mm256_or_si256(q0, _mm256_slli_si256(q1, 12));
  const __m256i o1 = _mm256_or_si256(_mm256_srli_si256(q1, 4), _mm256_slli_si256(q2, 8));
  const __m256i o2 = _mm256_or_si256(_mm256_srli_si256(q2, 8), _mm256_slli_si256(q3, 4));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(o0, o1, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(o2, o0, 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), _mm256_permute2x128_si256(o1, o2, 0x31));
}
#endif
