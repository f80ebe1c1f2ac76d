/*
 * Lets readers chain lookups without checks: feld gives null for a missing member, and text_von
 * turns that null into empty text.
 */
#include "gigs/plan_werte.h"

namespace kelvo::gigs {

const Json* feld(const Json& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

bool wahr(const Json& j) {
  if (j.is_null()) return false;
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number()) return j.get<double>() != 0;
  // Only the length counts, so "0" and a single blank are given values, while the number 0 is not.
  if (j.is_string()) return !j.get_ref<const std::string&>().empty();
  return !j.empty();
}

std::string text_von(const Json* j) {
  if (!j || !wahr(*j)) return "";
  if (j->is_string()) return j->get<std::string>();
  return json_text(*j);
}

Json kunde_von(const Json& kunde, const Json& facts) {
  if (wahr(kunde)) return kunde;
  const Json* c = feld(facts, "couple");
  if (c && wahr(*c)) return *c;
  return "";
}

}  // namespace kelvo::gigs
