// Routes /online_fuer, /online, /funde_gruppen, /funde.
#include "service/dienste.h"

namespace kelvo::service {

void registriere_online(Routen&, Zustand&) {
  // Not built yet: the table answers "noch nicht verfuegbar".
}

}  // namespace kelvo::service
