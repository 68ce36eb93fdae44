#pragma once
// res-dump: shows the resources of the resource library (or any module's
// ResourceData) as text, to look at what the build embedded.
//   res-dump --dialogs      one line per dialog: id, size, font, caption
//   res-dump --string N     the text of string N
//   res-dump --strings      every string, one line each: id, text
//   res-dump --icons LIBRARY  the icon groups of a shared library of this
//                           system, by number: one line each, the group and
//                           its images' sizes and depths
// Texts are written as UTF-8; control characters as \r, \n, \t or \xHH.

#include <ostream>
#include <string>
#include <vector>

#include "Platform/core/ResourceData.h"

namespace norvane {

// Runs the command line against module (--icons against the library it
// names); returns the exit code (0, 1 when the string is absent, a template
// or icon group is damaged or the library has no resources, 2 for bad
// usage).
int RunResDump(const std::vector<std::string>& arguments, const ResourceData& module,
               std::ostream& out, std::ostream& err);

}  // namespace norvane
