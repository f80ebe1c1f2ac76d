// Routes /setup/status, /setup/login, /setup/setpfad, /setup/upload.
#include "service/dienste.h"

namespace kelvo::service {

void registriere_sync(Routen&, Zustand&) {
  // Not built yet: the table answers "noch nicht verfuegbar".
}

}  // namespace kelvo::service
