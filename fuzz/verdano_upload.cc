// Fuzz target: the back office's check of an upload body (JSON from the
// network), and the transitions of every session it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "verdano/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kelvo::Json body;
  try {
    body = kelvo::Json::parse(text);
  } catch (const std::exception&) {
    return 0;
  }
  kelvo::verdano::Einstellungen e;
  e.max_sessions = 50;
  e.max_titel = 50;
  e.max_text = 64;
  auto ergebnis = kelvo::verdano::lies_upload(body, e);
  if (auto* sitzungen = std::get_if<std::vector<kelvo::verdano::Sitzung>>(&ergebnis)) {
    kelvo::verdano::Paare paare;
    for (const auto& s : *sitzungen) kelvo::verdano::zaehle_uebergaenge(s, paare);
  }
  return 0;
}
