// Routes /auftraege, /auftrag, /partyplan, /partyplan_export.
#include "service/dienste.h"

namespace kelvo::service {

void registriere_gigs(Routen&, Zustand&) {
  // Not built yet: the table answers "noch nicht verfuegbar".
}

}  // namespace kelvo::service
