/*
 * Looks up JSON fields without throwing when a field is missing or the value is no object, and
 * writes compact text. Invalid UTF-8 is replaced while dumping instead of raising.
 */
#include "base/json.h"

namespace kelvo {

const Json& feld(const Json& objekt, std::string_view name) {
  // Static, because a reference to it is returned.
  static const Json nichts;
  const Json* f = vorhandenes_feld(objekt, name);
  return f ? *f : nichts;
}

const Json* vorhandenes_feld(const Json& objekt, std::string_view name) {
  if (!objekt.is_object()) return nullptr;
  auto it = objekt.find(name);
  return it == objekt.end() ? nullptr : &*it;
}

const Json& liste_feld(const Json& objekt, std::string_view name) {
  static const Json leer = Json::array();
  const Json* f = vorhandenes_feld(objekt, name);
  // A field of another type counts as an empty list.
  return f && f->is_array() ? *f : leer;
}

std::string json_ascii(const Json& j) {
  return j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_text(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kelvo
