// Numbers as the configuration and the birthday texts write them, and
// decimal output without printf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Leading spaces, an optional "+" or "-", then decimal digits (the signed
// 32-bit range less its lowest value) or "$" and up to 32 bits of hex
// digits. Anything else, empty text included, is not a number.
bool ParseNumber(std::string_view text, int32_t* value);

// Appends `v` in decimal, right-aligned in `width` columns (never cut).
void AppendDecimal(std::string& out, int64_t v, size_t width = 0);
