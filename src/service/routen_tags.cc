// Routes /playlists, /vorlage_lernen.
#include "service/dienste.h"

namespace kelvo::service {

void registriere_tags(Routen&, Zustand&) {
  // Not built yet: the table answers "noch nicht verfuegbar".
}

}  // namespace kelvo::service
