#include "serato/signatur.h"

#include <exception>

#include "serato/live.h"
#include "serato/ordner.h"
#include "serato/sessions.h"

namespace kelvo::serato {

SeratoSignatur serato_signatur(const std::string& ordner) {
  SeratoSignatur s;
  try {
    // The count first: a lookup that fails during the look shows in the
    // signature taken after the read.
    s.streams_ohne_titel = streams_ohne_titel();
    s.log = neuestes_log(ordner).value_or("");
    s.session = aktuelle_datei(ordner).value_or("");
  } catch (const std::exception&) {
    return SeratoSignatur{};  // a file gone between listing and look
  }
  if (!s.log.empty()) s.log_stand = datei_stand(s.log);
  if (!s.session.empty()) s.session_stand = datei_stand(s.session);
  s.master = signatur(master_datei(ordner));
  s.bekannt = true;
  return s;
}

}  // namespace kelvo::serato
