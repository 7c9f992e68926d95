// Fluidics specification: its display text.
#include "specs/CFluidicsSpecData.h"

void CFluidicsSpecData::GetCarryOverSpecString(CString& label, CString& value) const {
    label = "% Carryover";
    value.Format("< or = %.1f%%", m_carryOverPercent);
}
