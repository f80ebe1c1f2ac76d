#include "djay/fastcoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/zeit.h"

namespace kelvo::djay {
namespace {

using namespace std::string_literals;

// Magic and the 8 bytes the reader does not interpret.
const std::string KOPF = "TSAF\x03\0\x03\0\x03\0\0\0"s;

std::string le64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}

Token str(std::string s) { return Token{Art::str, std::move(s)}; }

TEST(FastCoder, HeaderOnlyAndForeignBlobs) {
  EXPECT_TRUE(parse(KOPF).empty());
  Record r = as_record(KOPF);
  EXPECT_EQ(r.als_map(), (std::map<std::string, Wert>{{"_class", std::monostate{}}}));
  EXPECT_TRUE(item_uuid_list(KOPF).empty());
  // Without the magic nothing is read, not even broken tokens.
  for (std::string b :
       {""s, "TSA"s, "XSAF\0\0\0\0\0\0\0\0\x08title"s, "tsaf\0\0\0\0\0\0\0\0\x13"s}) {
    EXPECT_TRUE(parse(b).empty());
    EXPECT_FALSE(as_record(b).klasse);
    EXPECT_TRUE(item_uuid_list(b).empty());
  }
  // Magic but shorter than the header: no tokens, no error.
  EXPECT_TRUE(parse("TSAF\x08"s).empty());
}

TEST(FastCoder, ValueStandsBeforeItsName) {
  std::string b = KOPF +
                  "\x2B\x08"
                  "ADCMediaItem\0"
                  "\x08"
                  "Rain Song\0\x08"
                  "title\0"
                  "\x08"
                  "Some Artist\0\x08"
                  "artist\0"s;
  EXPECT_EQ(parse(b),
            (std::vector<Token>{Token{Art::klasse, Klassenname{"ADCMediaItem"}}, str("Rain Song"),
                                str("title"), str("Some Artist"), str("artist")}));
  Record r = as_record(b);
  EXPECT_EQ(r.text(Feld::title), "Rain Song");
  EXPECT_EQ(r.text(Feld::artist), "Some Artist");
  EXPECT_EQ(r.klasse, "ADCMediaItem");
  EXPECT_FALSE(r.hat(Feld::uuid));
  EXPECT_EQ(r.als_map().size(), 3u);
}

TEST(FastCoder, FieldNames) {
  for (std::size_t i = 0; i < ANZAHL_FELDER; ++i) {
    EXPECT_EQ(feld_von(FIELDS[i]), static_cast<Feld>(i)) << FIELDS[i];
    std::string fast(FIELDS[i]);
    fast.back() ^= 0x20;
    EXPECT_EQ(feld_von(fast), std::nullopt) << fast;
    EXPECT_EQ(feld_von(fast.substr(0, fast.size() - 1)), std::nullopt) << fast;
  }
  for (std::string_view s : {"", "_class", "grouping", "bpm", "deviceNamee", "startTimes"})
    EXPECT_EQ(feld_von(s), std::nullopt) << s;
}

TEST(FastCoder, FieldRuleCorners) {
  // A name as the very first token has no value.
  EXPECT_FALSE(as_record(KOPF + "\x08title\0\x08x\0"s).hat(Feld::title));
  // The second occurrence of a name wins.
  Record zwei = as_record(KOPF +
                          "\x08"
                          "A\0\x08title\0\x08"
                          "B\0\x08title\0"s);
  EXPECT_EQ(zwei.text(Feld::title), "B");
  // An integer marker before a name gives none, read as the empty text.
  Record ohne = as_record(KOPF +
                          "\x08"
                          "A\0\x2D\x08title\0"s);
  ASSERT_TRUE(ohne.hat(Feld::title));
  EXPECT_EQ(*ohne.get(Feld::title), Wert{std::monostate{}});
  EXPECT_EQ(ohne.text(Feld::title), "");
  // A value that is itself a field name is taken as a name too.
  Record name = as_record(KOPF + "\x08X\0\x08name\0\x08title\0"s);
  EXPECT_EQ(name.text(Feld::name), "X");
  EXPECT_EQ(name.text(Feld::title), "name");
  // Names are compared exactly: case and surrounding bytes matter.
  Record fast = as_record(KOPF + "\x08X\0\x08Title\0\x08Y\0\x08title \0"s);
  EXPECT_EQ(fast.als_map().size(), 1u);
  // A class name can be a value, and the last class token is `_class`.
  Record klasse = as_record(KOPF + "\x2B\x08K1\0\x2B\x08K2\0\x08uuid\0\x2B\x08K3\0"s);
  EXPECT_EQ(*klasse.get("uuid"), Wert{Klassenname{"K2"}});
  EXPECT_EQ(klasse.text(Feld::uuid), "K2");
  EXPECT_EQ(klasse.klasse, "K3");
  // Numbers as values.
  Record zahl = as_record(KOPF +
                          "\x13\0\0\0\xfa\x42\x08"
                          "duration\0"s);
  EXPECT_EQ(*zahl.get(Feld::duration), Wert{125.0});
  EXPECT_EQ(zahl.text(Feld::duration), "");
}

TEST(FastCoder, TagTable) {
  // 0x2B not followed by 0x08 makes no token; the next byte is a tag itself.
  EXPECT_EQ(parse(KOPF + "\x2B\x2D"s), (std::vector<Token>{Token{Art::int_, std::monostate{}}}));
  EXPECT_EQ(parse(KOPF + "\x2B"s), std::vector<Token>{});
  // 0x05 swallows the next byte, whatever it is, also at the end.
  EXPECT_EQ(parse(KOPF + "\x05\x08\x05"s), std::vector<Token>{});
  // Unknown bytes are stepped over one at a time.
  EXPECT_EQ(parse(KOPF + "\x14\x00\x40\x08x\0\xff"s), (std::vector<Token>{str("x")}));
  // 0x13: a zero right after the tag is filler; otherwise the float starts at once.
  EXPECT_EQ(parse(KOPF + "\x13\0\0\0\xfa\x42"s), (std::vector<Token>{Token{Art::num, 125.0}}));
  EXPECT_EQ(parse(KOPF + "\x13\0\0\0\0\0"s), (std::vector<Token>{Token{Art::num, 0.0}}));
  auto t = parse(KOPF + "\x13\xcd\xcc\x8c\x3f\x2D"s);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (Token{Art::num, static_cast<double>(1.1f)}));
  EXPECT_EQ(t[1].art, Art::int_);
}

TEST(FastCoder, Float64ZeroRun) {
  // Padding zeros before a double are skipped.
  auto t = parse(KOPF + "\x30\0\0\0"s + le64(0.1) + "\x2D"s);
  EXPECT_EQ(t, (std::vector<Token>{Token{Art::num, 0.1}, Token{Art::int_, std::monostate{}}}));
  // A double whose lowest byte is zero loses that byte to the filler rule:
  // 2.5 is 00 00 00 00 00 00 04 40, so the 8 bytes read start at 0x04.
  t = parse(KOPF + "\x30"s + le64(2.5) + std::string(8, '\x2D'));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].art, Art::num);
  EXPECT_NE(std::get<double>(t[0].wert), 2.5);
  // A double 0.0 in the middle: its zeros count as filler and the 8 bytes
  // from the first non-zero byte on are read.
  std::string rest =
      "\x08"
      "abcdefgh\0"s;
  t = parse(KOPF + "\x30"s + std::string(8, '\0') + rest);
  ASSERT_EQ(t.size(), 1u);
  double erwartet;
  std::memcpy(&erwartet, rest.data(), 8);
  EXPECT_EQ(t[0], (Token{Art::num, erwartet}));
  // When the run reaches the last 8 bytes, those are read (zeros included).
  t = parse(KOPF + "\x30"s + std::string(11, '\0'));
  EXPECT_EQ(t, (std::vector<Token>{Token{Art::num, 0.0}}));
  t = parse(KOPF + "\x30"s + std::string(7, '\0') + "\x40"s);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(std::get<double>(t[0].wert), 2.0);
}

TEST(FastCoder, DateWindow) {
  auto wert = [](double d) { return parse(KOPF + "\x30"s + le64(d)).at(0); };
  EXPECT_EQ(wert(440000000.0), (Token{Art::date, APPLE_EPOCH + 440000000LL * 1000000}));
  EXPECT_EQ(wert(880000000.0), (Token{Art::date, APPLE_EPOCH + 880000000LL * 1000000}));
  EXPECT_EQ(utc_text(std::get<Mikros>(wert(440000000.0).wert)), "2014-12-11 14:13:20");
  EXPECT_EQ(utc_text(std::get<Mikros>(wert(880000000.0).wert)), "2028-11-20 04:26:40");
  double unter = std::nextafter(440000000.0, 0.0), ueber = std::nextafter(880000000.0, 1e10);
  EXPECT_EQ(wert(unter), (Token{Art::num, unter}));
  EXPECT_EQ(wert(ueber), (Token{Art::num, ueber}));
  EXPECT_EQ(wert(NAN).art, Art::num);
  EXPECT_EQ(wert(-600000000.0).art, Art::num);
  // A start time of a real history item.
  Record r = as_record(KOPF + "\x30\0\0\0"s + le64(600000000.1234567) + "\x08startTime\0"s);
  EXPECT_EQ(r.datum(Feld::startTime), APPLE_EPOCH + 600000000123457LL);
}

TEST(FastCoder, MicrosecondRoundingHalvesToEven) {
  struct Fall {
    double sekunden;
    Mikros us;
  };
  for (Fall f :
       {Fall{1.5e-6, 2}, Fall{2.5e-6, 2}, Fall{5e-7, 0}, Fall{3.5e-6, 4},
        Fall{600000000.0000015, 600000000000002}, Fall{789999999.9999995, 790000000000000}})
    EXPECT_EQ(apple_zeit(f.sekunden) - APPLE_EPOCH, f.us) << f.sekunden;
}

TEST(FastCoder, InvalidUtf8BecomesReplacementCharacter) {
  auto t = parse(KOPF +
                 "\x08"
                 "a\xff"
                 "b\xe2\x82"
                 "c\0"s);
  EXPECT_EQ(t, (std::vector<Token>{str("a\xEF\xBF\xBD"
                                       "b\xEF\xBF\xBD"
                                       "c")}));
  Record r = as_record(KOPF +
                       "\x08"
                       "Bj\xc3\xb6rk\0\x08"
                       "artist\0\x08\xc3\0\x08title\0"s);
  EXPECT_EQ(r.text(Feld::artist), "Bj\xc3\xb6rk");
  EXPECT_EQ(r.text(Feld::title), "\xEF\xBF\xBD");
  // A name with a bad byte is not the name.
  EXPECT_EQ(as_record(KOPF + "\x08X\0\x08titl\xe5\0"s).als_map().size(), 1u);
}

TEST(FastCoder, TruncatedTokensAreErrors) {
  for (std::string b : {
           KOPF + "\x08"
                  "abc"s,   // text without 0x00
           KOPF + "\x08"s,  // text tag as the last byte
           KOPF + "\x2B\x08"
                  "Klasse"s,                            // class name without 0x00
           KOPF + "\x13"s,                              // float32 tag as the last byte
           KOPF + "\x13\0\0\0\0"s,                      // filler, then only 3 bytes
           KOPF + "\x13\x01\x02\x03"s,                  // no filler, 3 bytes
           KOPF + "\x30"s,                              // float64 tag as the last byte
           KOPF + "\x30\x01\x02\x03\x04\x05\x06\x07"s,  // 7 bytes
           KOPF + "\x08ok\0\x30"s + std::string(7, '\0'),
       }) {
    EXPECT_THROW(parse(b), FastCoderFehler);
    EXPECT_THROW(as_record(b), FastCoderFehler);
    EXPECT_THROW(item_uuid_list(b), FastCoderFehler);
  }
  // The same byte values inside a text are no tags.
  EXPECT_NO_THROW(parse(KOPF + "\x08\x13\x30\x2B\0"s));
}

TEST(FastCoder, ItemUuidList) {
  const std::string a = "362CCD0E-47F2-CA0A-5210-2AF96E5F5749";
  const std::string b = "13E3D03C-B09E-A909-73C2-96791BD26DF2";
  const std::string c = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";  // no hex test
  std::string blob = KOPF + "\x08"s + a + "\0\x08uuid\0"s +      // item's own id: left out
                     "\x08"s + b + "\0\x08sessionUUID\0"s +      // session id: left out
                     "\x08"s + c + "\0\x08mediaItemUUID\0"s +    // kept
                     "\x08"s + c + "\0\x2D"s +                   // kept, duplicate
                     "\x08"
                     "12345678-1234-1234-1234-1234567890123\0"s +  // 37 characters
                     "\x08"
                     "1234567812341234-1234-1234-123456789012\0"s +  // 3 hyphens
                     "\x08"s +
                     a + "\0"s;  // last token: kept
  EXPECT_EQ(item_uuid_list(blob), (std::vector<std::string>{c, c, a}));
  // Characters are counted after decoding: 35 ASCII plus one two-byte letter.
  std::string umlaut = "\xc3\xa4" + a.substr(1);
  EXPECT_EQ(item_uuid_list(KOPF + "\x08"s + umlaut + "\0"s), std::vector<std::string>{umlaut});
}

}  // namespace
}  // namespace kelvo::djay
