// Fuzz target: the FastCoder reader on arbitrary bytes. Besides not
// crashing, the record must be the one the token list gives (the record is
// assembled without materialising tokens, so the two paths are compared),
// and all three operations must agree on whether the blob is readable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "djay/fastcoder.h"

namespace {

using namespace kelvo::djay;

Record record_aus_tokens(const std::vector<Token>& tokens) {
  Record r;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.art == Art::klasse) r.klasse = std::get<Klassenname>(t.wert).name;
    if (t.art != Art::str || i == 0) continue;
    if (auto f = feld_von(std::get<std::string>(t.wert)))
      r.felder[static_cast<std::size_t>(*f)] = tokens[i - 1].wert;
  }
  return r;
}

// Equality that holds a NaN number equal to itself.
bool gleich(const std::optional<Wert>& a, const std::optional<Wert>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  auto* x = std::get_if<double>(&*a);
  auto* y = std::get_if<double>(&*b);
  if (x && y) return std::memcmp(x, y, sizeof(double)) == 0;
  return *a == *b;
}

bool gleich(const Record& a, const Record& b) {
  if (a.klasse != b.klasse) return false;
  for (std::size_t i = 0; i < ANZAHL_FELDER; ++i)
    if (!gleich(a.felder[i], b.felder[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view blob(reinterpret_cast<const char*>(data), size);
  std::vector<Token> tokens;
  bool fehler = false;
  try {
    tokens = parse(blob);
  } catch (const FastCoderFehler&) {
    fehler = true;
  }
  try {
    Record r = as_record(blob);
    if (fehler || !gleich(r, record_aus_tokens(tokens))) __builtin_trap();
    for (const auto& [name, wert] : r.als_map()) (void)wert;
  } catch (const FastCoderFehler&) {
    if (!fehler) __builtin_trap();
  }
  try {
    auto liste = item_uuid_list(blob);
    if (fehler) __builtin_trap();
  } catch (const FastCoderFehler&) {
    if (!fehler) __builtin_trap();
  }
  return 0;
}
