// verdano_dev: the development back office on 127.0.0.1 (see
// verdano_dev/backoffice.h for its routes and arguments).
#include <string>
#include <vector>

#include "verdano_dev/backoffice.h"

int main(int argc, char** argv) {
  return kelvo::verdano_dev::haupt(std::vector<std::string>(argv + 1, argv + argc));
}
