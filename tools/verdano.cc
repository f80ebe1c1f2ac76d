// verdano: the back office's server and operator commands (see
// src/verdano/befehle.h).
#include <iostream>
#include <string>
#include <vector>

#include "base/umgebung.h"
#include "verdano/befehle.h"

int main(int argc, char** argv) {
  return kelvo::verdano::haupt({std::vector<std::string>(argv + 1, argv + argc),
                                [](const std::string& n) { return kelvo::umgebung(n.c_str()); },
                                &std::cin, &std::cout, &std::cerr});
}
