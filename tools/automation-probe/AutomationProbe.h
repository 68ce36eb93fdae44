#pragma once
// What automation-probe does, for the program and its test: the names of
// the running object table's entries (running clients among them) and a
// call of a member by name on the object of one entry.

#include <string>
#include <vector>

#include "Platform/com/TypeLib.h"

namespace automation_probe {

// Every live entry's display name, sorted, as UTF-8.
std::vector<std::string> RunningEntries();

// Calls `member` (a method, else a property get) with text arguments on the
// object entered under `entry`, finding its identifier in the type
// information of `library` for the interface the entry's first item names
// ("!{iid}!..."). *answer is the result as text, or the failure's code and
// text. The result of the call: S_OK, or the first failure.
HRESULT CallMember(ITypeLib* library, const std::string& entry, const std::string& member,
                   const std::vector<std::string>& arguments, std::string* answer);

}  // namespace automation_probe
