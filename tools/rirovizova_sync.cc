// rirovizova_sync: the back-office client on the command line.
//   rirovizova_sync status|login|setpfad|abmelden|upload|buchungen   (JSON answers)
//   rirovizova_sync [--anmelden] [--zeigen]                           (console run)
#include <string>
#include <vector>

#include "sync/kommandozeile.h"

int main(int argc, char** argv) {
  return kelvo::sync::haupt(std::vector<std::string>(argv + 1, argv + argc));
}
