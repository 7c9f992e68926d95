/*
 * Builds a _com_error's display text: its description, else its 32-bit code in hex.
 */
#include "platform/types/ComError.h"

CString _com_error::ErrorMessage() const {
    if (!m_description.IsEmpty()) {
        return m_description;
    }
    CString text;
    text.Format("Error 0x%08lX", static_cast<unsigned long>(m_hr) & 0xFFFFFFFFUL);
    return text;
}
