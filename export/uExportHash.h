// SHA-256 as lower-case hex, for manifests: of bytes, of a frame's pixels and
// of a file read in pieces (so a large video costs no more memory than a frame).
#pragma once

#include <cstddef>
#include <string>

#include "uImageCodec.h"

std::string Sha256Hex(const void* data, size_t size);
// The size, then the pixels as 32-bit ARGB words in the machine's byte order.
std::string Sha256Pixels(const TPixelImage& img);
// False with `reason` (the system's) when the file cannot be read.
bool Sha256File(const std::string& path, std::string& hex, std::string& reason);
