// typelib-gen <description.idl> <table out> <header out>: writes the binary
// type-information table and the C++ declarations of one library.
#include <fstream>
#include <iostream>
#include <sstream>

#include "Components/Qorv32/typegen/IdlModel.h"

namespace {

// Leaves a file that already holds these bytes untouched, so its modification time stays the same.
bool writeIfChanged(const char* path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream old;
  old << in.rdbuf();
  // If the file could not be opened, in is false, so a missing output is written even when bytes
  // is empty.
  if (in && old.str() == bytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: typelib-gen <description.idl> <table out> <header out>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  norvane::typegen::IdlLibrary library;
  std::string error, table, header;
  // The first failing step ends the chain, so error holds its message. Both results are complete
  // before an output file is touched, so a bad description leaves the old outputs in place.
  if (!norvane::typegen::ParseIdl(text.str(), &library, &error) ||
      !norvane::typegen::BuildTypeTable(library, &table, &error) ||
      !norvane::typegen::WriteInterfaceHeader(library, &header, &error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  if (!writeIfChanged(argv[2], table) || !writeIfChanged(argv[3], header)) {
    std::cerr << "cannot write the outputs\n";
    return 1;
  }
  return 0;
}
