// Query parameters of the local service's requests.
//
// Pairs separated by "&", "+" read as a blank, percent escapes decoded as
// UTF-8, parameters with an empty value dropped as if absent, and of a
// parameter given twice only the first value used.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::service {

class Parameter {
 public:
  // Parses the part of a request target behind the first "?".
  static Parameter aus_ziel(std::string_view ziel);

  // The first value, or none.
  std::optional<std::string> wert(const std::string& name) const;
  // The first value, or the empty text.
  std::string text(const std::string& name) const;
  // A family choice: split at every comma, empty pieces and "auto" dropped,
  // pieces not trimmed; none (automatic) when no piece is left.
  std::optional<std::vector<std::string>> genre_wahl(const std::string& name = "genre") const;
  // An identifier: a decimal integer with blanks around it and a sign
  // allowed; 0 when missing or unreadable.
  long long id(const std::string& name = "id") const;
  // A tag list: split at every comma, empty pieces dropped.
  std::vector<std::string> liste(const std::string& name) const;

 private:
  std::map<std::string, std::string> werte_;
};

// Percent-decodes a query component ("+" as blank); invalid UTF-8 in the
// result is replaced by U+FFFD.
std::string query_dekodiert(std::string_view s);

}  // namespace kelvo::service
