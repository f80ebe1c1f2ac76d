// Routes /jetzt, /fuer, /suche, /lernstand, /katalog_neu.
#include "service/dienste.h"

namespace kelvo::service {

void registriere_engine(Routen&, Zustand&) {
  // Not built yet: the table answers "noch nicht verfuegbar".
}

}  // namespace kelvo::service
