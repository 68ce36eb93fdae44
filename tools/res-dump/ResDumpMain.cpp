// res-dump: the resources of the resource library as text (see ResDump.h).

#include <iostream>

#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "tools/res-dump/ResDump.h"

int main(int argc, char** argv) {
  const norvane::ModuleHandle library = NorvaneMessageInstance();
  if (!library) {
    std::cerr << "res-dump: the resource library is not loaded\n";
    return 1;
  }
  return norvane::RunResDump(std::vector<std::string>(argv + 1, argv + argc), *library, std::cout,
                             std::cerr);
}
