// Numbers in decimal text: the one reader of whole numbers and decimal
// numbers that every part uses for text from outside (stored columns,
// service answers, request parameters, command-line arguments), and the
// rounding to a number of decimals.
//
// The readers take the whole text: nothing before or after the number, no
// white space (trimming is the caller's choice). Each caller states how its
// numbers may be written, so that the accepted texts stay what they are.
// All functions are pure, raise nothing and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kelvo {

// The signs a whole number may start with.
enum class Vorzeichen {
  keins,  // digits only
  minus,  // "-" or none ("+" is not read)
  beide,  // "+", "-" or none
};

// For `max_ziffern`: as many digits as the range allows (leading zeros are
// always allowed).
inline constexpr std::size_t BELIEBIG_VIELE = std::numeric_limits<std::size_t>::max();

// How a whole number may be written.
struct Ganzzahlform {
  // At most this many digits, leading zeros included; 18 digits always fit
  // into 64 bits.
  std::size_t max_ziffern = 18;
  Vorzeichen vorzeichen = Vorzeichen::beide;
  // The range of the value, both ends included.
  std::int64_t kleinste = std::numeric_limits<std::int64_t>::min();
  std::int64_t groesste = std::numeric_limits<std::int64_t>::max();
};

// The value of a whole number written in `form`: an allowed sign, then one or
// more ASCII digits, nothing else. None for any other text, for more digits
// than allowed and for a value outside the range.
std::optional<std::int64_t> ganze_zahl(std::string_view text, const Ganzzahlform& form = {});

// Which spellings a decimal number may have besides the plain decimal one
// ("12", "-0.5", ".5", "1e3", "+4.").
enum class Kommaform {
  dezimal,   // the plain decimal spelling only
  auch_hex,  // also C's hexadecimal form ("0x1p3"), as strtod reads it
};

// The value of a decimal number as the C library reads it (correctly
// rounded), the whole text taken. None for an empty text, a text with
// anything else, or a value that is not finite (too large, "inf", "nan").
std::optional<double> kommazahl(std::string_view text, Kommaform form = Kommaform::dezimal);

// `x` rounded to `stellen` decimals (0 to 17) from its exact binary value,
// an exact tie going to the even last digit (0.0625 to three decimals gives
// 0.062, 126.25 to one gives 126.2), as the nearest double. Meant for
// values of everyday size: a decimal text longer than 63 characters is cut,
// so a huge value comes back smaller.
double runde_dezimal(double x, int stellen);

}  // namespace kelvo
