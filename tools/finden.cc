// Prints the Serato folder and the djay database that the locator finds.
#include <iostream>

#include "konfig/finden.h"

int main() {
  const kelvo::konfig::Bibliotheken b = kelvo::konfig::finde_alles();
  std::cout << "Serato: " << b.serato.value_or("nicht gefunden") << "\n";
  std::cout << "djay  : " << b.djay.value_or("nicht gefunden") << "\n";
  return 0;
}
