#pragma once
// The component library libQorv32.so. Its compiled resources hold the
// automation type library as resource TYPELIB 1 (the table of
// Platform/com/TypeLibFormat.h, generated from Norvane.idl); LoadTypeLib
// finds them through the exported NorvaneModuleResources.

#include "Platform/core/ResourceData.h"

extern "C" norvane::ModuleHandle NorvaneModuleResources();
