// Prints the Serato folder, the djay database and Mixxx's database that the
// locator finds.
#include <iostream>

#include "konfig/finden.h"

int main() {
  const kelvo::konfig::Bibliotheken b = kelvo::konfig::finde_alles();
  std::cout << "Serato: " << b.serato.value_or("nicht gefunden") << "\n";
  std::cout << "djay  : " << b.djay.value_or("nicht gefunden") << "\n";
  std::cout << "Mixxx : " << b.mixxx.value_or("nicht gefunden") << "\n";
  return 0;
}
