// The reports' zlib codec (RFC 1950 streams of RFC 1951 deflate data).
//
// The compressor's bytes are fixed for a given input: one greedy pass over
// hash chains (at most 48 candidates, a longer match only when strictly
// longer, distances up to 32768), a single fixed-Huffman block, and stored
// blocks instead when that block would pass n + n/64 + 16 bytes. The
// decompressor is the shared inflate engine (base/inflate.h): it ignores
// the zlib header and trailer (no Adler-32, FCHECK or NLEN check) and
// returns nothing on failure, only a varno::ValueError carrying this
// codec's message for the fault: "flux zlib vide", "flux deflate tronqué",
// "code de Huffman invalide", "bloc deflate invalide", "longueurs
// invalides", "longueur invalide" or "distance invalide".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/inflate.h"

namespace varno::zflate {

// A complete zlib stream for `data`. Never fails.
std::string zlibCompress(std::string_view data);

// The content of a zlib stream: the raw deflate data from byte 2 on.
// Fails with "flux zlib vide" below 2 bytes. With `maxOut` >= 0, only the
// first maxOut bytes are kept (a PNG reader asks for what its rows need);
// the rest is decoded without being stored, so a bad stream still fails.
std::string zlibDecompress(std::string_view data, int64_t maxOut = -1);

// Inflates the raw deflate data that begins at byte `start`.
std::string inflateRaw(std::string_view data, int64_t start, int64_t maxOut = -1);

// RFC 1950's checksum: 1 for empty data.
uint32_t adler32(std::string_view data);

// This codec's error kind and limit, for the bit-serial reference.
InflateRules inflateRules(int64_t maxOut = -1);

namespace detail {
// zlibCompress as it runs for inputs of 2 GiB or more (64-bit positions),
// so that tests can check it on small inputs.
std::string zlibCompressWide(std::string_view data);
}  // namespace detail

}  // namespace varno::zflate
