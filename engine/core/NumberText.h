// Locale-independent number parsing and formatting used by the loader, formulas and ToString/FromString.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gcengine/Types.h"

namespace gcengine::detail {

// Decimal or 0x-hexadecimal, optional sign, surrounding white space ignored. Hex literals up to 64 bits
// are taken as two's complement ("0xFFFFFFFFFFFFFFFF" is -1). False on anything else or on overflow.
bool ParseInt64(std::string_view text, int64_t& value);
// A decimal floating-point number in the "C" locale (also accepts integers and hex integers).
bool ParseDouble(std::string_view text, double& value);
std::string_view Trim(std::string_view text);
// The value of one hex digit (0-9, a-f, A-F); -1 for any other character.
int HexDigitValue(char c);

// Integer text by representation (hex, IPv4, MAC, else decimal) and back.
std::string FormatInt(int64_t value, ERepresentation representation);
bool ParseIntByRepresentation(std::string_view text, ERepresentation representation, int64_t& value);
// Float text with the display notation and precision, in the "C" locale.
std::string FormatFloat(double value, EDisplayNotation notation, int64_t precision);

}  // namespace gcengine::detail
