// Prints the Serato folder and the djay database that the locator finds.
#include <iostream>

#include "app/finden.h"

int main() {
  const kelvo::app::Bibliotheken b = kelvo::app::finde_alles();
  std::cout << "Serato: " << b.serato.value_or("nicht gefunden") << "\n";
  std::cout << "djay  : " << b.djay.value_or("nicht gefunden") << "\n";
  return 0;
}
