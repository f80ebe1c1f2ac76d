/*
 * Checks the two number readers and the decimal rounding against tables of literal inputs and
 * expected results. Each test declares a local row type, fills an array with rows and runs a
 * single loop over it that calls the function under test and prints the input when a row fails.
 * The whole-number rows point to shared form constants, so one table covers several digit limits,
 * sign rules and ranges. The tests share nothing but these constants.
 */
#include "base/zahl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace kelvo {
namespace {

constexpr auto KEINE = std::nullopt;

// The forms the readers of the system use.
const Ganzzahlform STANDARD{};                                 // stored texts, service answers
const Ganzzahlform FUENFZEHN{.max_ziffern = 15};               // clock times of party plans
// With no digit limit, only the range can refuse a long run of digits: many leading zeros before
// 12 still give 12, while 2147483648, one above INT_MAX, gives none.
const Ganzzahlform INT_BEREICH{.max_ziffern = BELIEBIG_VIELE,  // analysis limit
                               .kleinste = INT_MIN,
                               .groesste = INT_MAX};
// The range stays that of 64 bits, so the reader itself has to notice an overflow:
// 18446744073709551626 is 2^64 + 10 and would come out as 10 in wrapping arithmetic.
const Ganzzahlform NUR_MINUS{.max_ziffern = BELIEBIG_VIELE,  // request ids
                             .vorzeichen = Vorzeichen::minus};
const Ganzzahlform NUR_MINUS_INT{.max_ziffern = BELIEBIG_VIELE,  // genre option, Camelot numbers
                                 .vorzeichen = Vorzeichen::minus,
                                 .kleinste = INT_MIN,
                                 .groesste = INT_MAX};
const Ganzzahlform SECHS_ZIFFERN{.max_ziffern = 6, .vorzeichen = Vorzeichen::keins};  // Camelot

TEST(GanzeZahl, EveryFormAcceptsExactlyItsTexts) {
  struct Fall {
    const char* text;
    const Ganzzahlform* form;
    std::optional<std::int64_t> erwartet;
  };
  const Fall faelle[] = {
      {"0", &STANDARD, 0},
      {"42", &STANDARD, 42},
      {"+42", &STANDARD, 42},
      {"-42", &STANDARD, -42},
      {"-0", &STANDARD, 0},
      {"007", &STANDARD, 7},
      {"999999999999999999", &STANDARD, 999999999999999999},    // 18 digits
      {"-999999999999999999", &STANDARD, -999999999999999999},  // the sign does not count
      {"1000000000000000000", &STANDARD, KEINE},                // 19 digits
      {"0000000000000000001", &STANDARD, KEINE},                // leading zeros count
      {"", &STANDARD, KEINE},
      {"+", &STANDARD, KEINE},
      {"-", &STANDARD, KEINE},
      {"+-1", &STANDARD, KEINE},
      {"--1", &STANDARD, KEINE},
      {" 1", &STANDARD, KEINE},  // white space is the caller's business
      {"1 ", &STANDARD, KEINE},
      {"1.0", &STANDARD, KEINE},
      {"1e3", &STANDARD, KEINE},
      {"0x10", &STANDARD, KEINE},
      {"\xd9\xa3", &STANDARD, KEINE},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
      {"999999999999999", &FUENFZEHN, 999999999999999},
      {"-123456789012345", &FUENFZEHN, -123456789012345},
      {"1234567890123456", &FUENFZEHN, KEINE},
      {"2147483647", &INT_BEREICH, INT_MAX},
      {"-2147483648", &INT_BEREICH, INT_MIN},
      {"+00000000000000000000000000012", &INT_BEREICH, 12},
      {"2147483648", &INT_BEREICH, KEINE},
      {"-2147483649", &INT_BEREICH, KEINE},
      {"99999999999999999999", &INT_BEREICH, KEINE},
      {"9223372036854775807", &NUR_MINUS, INT64_MAX},
      {"-9223372036854775808", &NUR_MINUS, INT64_MIN},
      {"9223372036854775808", &NUR_MINUS, KEINE},
      {"-9223372036854775809", &NUR_MINUS, KEINE},
      {"18446744073709551626", &NUR_MINUS, KEINE},  // wraps around 2^64 when unchecked
      {"-5", &NUR_MINUS, -5},
      {"+5", &NUR_MINUS, KEINE},
      {"-", &NUR_MINUS, KEINE},
      {"40", &NUR_MINUS_INT, 40},
      {"-2147483648", &NUR_MINUS_INT, INT_MIN},
      {"2147483648", &NUR_MINUS_INT, KEINE},
      {"+40", &NUR_MINUS_INT, KEINE},
      {"12", &SECHS_ZIFFERN, 12},
      {"000012", &SECHS_ZIFFERN, 12},
      {"1234567", &SECHS_ZIFFERN, KEINE},
      {"-1", &SECHS_ZIFFERN, KEINE},
      {"+1", &SECHS_ZIFFERN, KEINE},
  };
  // Both sides are optionals, so a refused text and the value 0 stay apart: "" must give none,
  // whereas "0" and "-0" must give 0.
  for (const Fall& f : faelle) EXPECT_EQ(ganze_zahl(f.text, *f.form), f.erwartet) << f.text;
}

TEST(Kommazahl, DecimalAndHexadecimalSpellings) {
  struct Fall {
    const char* text;
    std::optional<double> dezimal, auch_hex;
  };
  // The two columns differ only in the hexadecimal rows: 0x1p-2 means 1 times 2 to the power of
  // -2, so it gives 0.25 with auch_hex and none without it.
  const Fall faelle[] = {
      {"128", 128.0, 128.0},   {"127.5", 127.5, 127.5}, {"-0.25", -0.25, -0.25},
      {"+4.", 4.0, 4.0},       {".5", 0.5, 0.5},        {"1e3", 1000.0, 1000.0},
      {"1E-2", 0.01, 0.01},    {"0x10", KEINE, 16.0},   {"0x1p-2", KEINE, 0.25},
      {"1e999", KEINE, KEINE},  // too large
      {"inf", KEINE, KEINE},   {"nan", KEINE, KEINE},   {"", KEINE, KEINE},
      {".", KEINE, KEINE},     {"1e", KEINE, KEINE},    {"1.2.3", KEINE, KEINE},
      {"12abc", KEINE, KEINE}, {" 1", KEINE, KEINE},    {"1 ", KEINE, KEINE},
      {"1,5", KEINE, KEINE},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(kommazahl(f.text), f.dezimal) << f.text;
    EXPECT_EQ(kommazahl(f.text, Kommaform::auch_hex), f.auch_hex) << f.text;
  }
}

TEST(RundeDezimal, ExactBinaryValueTiesToEven) {
  struct Fall {
    double x;
    int stellen;
    double erwartet;
  };
  // 0.1875 is 3/16 and held exactly, halfway between 0.187 and 0.188, so the even 8 wins. 126.35
  // has no exact double, so its stored value decides and not the written one. 0.9996 and 99.96
  // check that a carry runs through into the whole part.
  const Fall faelle[] = {
      {0.0625, 3, 0.062},  // exact tie: even digit
      {0.1875, 3, 0.188},  // exact tie: even digit
      {0.3125, 3, 0.312},
      {0.12345, 3, 0.123},
      {0.9996, 3, 1.0},
      {0.0, 3, 0.0},
      {2.675, 3, 2.675},
      {0.00051, 3, 0.001},
      {0.0005, 3, 0.001},  // 0.0005 lies above the tie
                           // in binary
      {5.0 / 19.0, 3, 0.263},
      {1.0, 3, 1.0},
      {126.25, 1, 126.2},  // exact tie: even digit
      {127.95, 1, 128.0},
      {126.35, 1, 126.3},  // stored just below the half
      {120.0, 1, 120.0},
      {99.96, 1, 100.0},
      {-2.5, 0, -2.0},
  };
  // The comparison is exact, without a tolerance: the result has to be the very double that the
  // decimal literal in the table stands for.
  for (const Fall& f : faelle) EXPECT_EQ(runde_dezimal(f.x, f.stellen), f.erwartet) << f.x;
  // NaN equals nothing, not even itself, so as a table row it would fail EXPECT_EQ even with the
  // right result.
  EXPECT_TRUE(std::isnan(runde_dezimal(NAN, 3)));
}

}  // namespace
}  // namespace kelvo
