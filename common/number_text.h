// SPDX-License-Identifier: MIT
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

// The longest decimal PutDecimal writes without padding ("-9223372036854775808").
constexpr size_t kMaxDecimal = 20;

// Writes `v` in decimal at `out`, right-aligned in `width` columns (never
// cut); returns the end.
char* PutDecimal(char* out, int64_t v, size_t width = 0);

// The same, appended to a string.
void AppendDecimal(std::string& out, int64_t v, size_t width = 0);
