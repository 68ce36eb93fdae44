#pragma once
// The waiter interface of the automation type library: what the hidden
// "perform" members of the object model hand to a script, which waits on
// its event and then asks for the outcome. Declared by the type library's
// generated interfaces; named here for the waiters that implement it.

#include "Components/Qorv32/NorvaneInterfaces.h"

using norvane::automation::IID_INorvaneWaitForSTA;
using norvane::automation::INorvaneWaitForSTA;
