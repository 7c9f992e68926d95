// The specifications built into the module ("Spec 3.0" and "RevA" to "RevE"), which the
// specification store seeds into every new database.
#pragma once

#include <memory>
#include <vector>

#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"

// The built-in names, in the order the store seeds them.
const std::vector<CString>& GetBuiltInSpecNames();

// Builds the low and the high set of a built-in specification; false, both untouched, for any
// other name. "Spec 3.0" has no low variant: low is reset to null.
bool BuildBuiltInSpec(const CString& name, std::unique_ptr<CValidationSpecSet>& low,
                      std::unique_ptr<CValidationSpecSet>& high);
