// CKXControlNumberData: value semantics of a stored control number.
#include "stores/CKXControlNumberData.h"

// Passes the control number and specification to CControlNumberData; the two dates and the state
// belong to this class.
CKXControlNumberData::CKXControlNumberData(const CString& controlNumber,
                                           const CString& specification,
                                           const COleDateTime& expirationDateTime,
                                           const COleDateTime& addDateTime,
                                           eStateOfControlNumber state)
    : CControlNumberData(controlNumber, specification),
      m_expirationDateTime(expirationDateTime),
      m_addDateTime(addDateTime),
      m_state(state) {}

CKXControlNumberData& CKXControlNumberData::operator=(const CKXControlNumberData& other) {
    if (this != &other) {
        // The base part is assigned first, then this class's three fields; the self check skips
        // all copying when an object is assigned to itself.
        CControlNumberData::operator=(other);
        m_expirationDateTime = other.m_expirationDateTime;
        m_addDateTime = other.m_addDateTime;
        m_state = other.m_state;
    }
    return *this;
}

bool CKXControlNumberData::operator==(const CKXControlNumberData& other) const {
    // Base equality is checked first, so the state is compared only when the base parts match.
    return CControlNumberData::operator==(other) && m_state == other.m_state;
}
