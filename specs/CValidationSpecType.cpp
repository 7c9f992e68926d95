// The variant tag's texts come from the string table, so a translated table renames them.
#include "specs/CValidationSpecType.h"

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

CString CValidationSpecType::GetSpecTypeString(enumSpecType type) {
    // Compared as int: stored SpecType columns may hold any number.
    switch (static_cast<int>(type)) {
        case eLow:
            return LoadModuleString(IDS_SPEC_TYPE_LOW);
        case eHigh:
            return LoadModuleString(IDS_SPEC_TYPE_HIGH);
        default:
            return CString();
    }
}
