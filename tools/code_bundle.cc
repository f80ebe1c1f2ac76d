// code_bundle — builds and signs a logic bundle for the self-update.
//
//   code_bundle --neuer-schluessel <privat-datei>
//       writes a fresh private key (hex seed, mode 0600) and prints the
//       public key to put into KELVO_CODE_KEY (or the built-in default).
//   code_bundle <privat-datei> <ordner> <ziel.zip> [<versionsnummer>]
//       writes VERSION (the number given, else the project's version),
//       MANIFEST and MANIFEST.sig into <ordner> and packs it; prints the
//       bundle's version (its MD5 digest). An app installs only a bundle
//       whose number is newer than what it runs.
//
// A bundle folder holds the service library (kelvo_backend.so) and the pages
// and logo it serves, all at its top level.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "base/bundle.h"
#include "base/signatur.h"
#include "base/text.h"

namespace {

std::string lies(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--neuer-schluessel") {
      std::string privat = kelvo::bundle::ed25519_neuer_schluessel();
      ::umask(077);
      std::ofstream(argv[2]) << privat << "\n";
      std::cout << *kelvo::bundle::ed25519_oeffentlich(privat) << std::endl;
      return 0;
    }
    if (argc == 4 || argc == 5) {
      std::string privat = kelvo::trim(lies(argv[1]));
      kelvo::bundle::packe_signiert(argv[2], privat, argv[3], argc == 5 ? argv[4] : KELVO_VERSION);
      std::cout << kelvo::bundle::md5_hex(lies(argv[3])) << std::endl;
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  std::cerr << "Aufruf: code_bundle --neuer-schluessel <privat-datei>\n"
               "       code_bundle <privat-datei> <ordner> <ziel.zip> [<versionsnummer>]"
            << std::endl;
  return 2;
}
