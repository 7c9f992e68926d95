// CControlNumberData: value semantics of a control number and its specification name.
#include "stores/CControlNumberData.h"

CControlNumberData::CControlNumberData(const CString& controlNumber, const CString& specification)
    : m_controlNumber(controlNumber), m_specification(specification) {}

// Assigning an object to itself leaves both texts untouched and still returns *this, so chained
// assignments keep working.
CControlNumberData& CControlNumberData::operator=(const CControlNumberData& other) {
    if (this != &other) {
        m_controlNumber = other.m_controlNumber;
        m_specification = other.m_specification;
    }
    return *this;
}

bool CControlNumberData::operator==(const CControlNumberData& other) const {
    // An object compared with itself is equal at once; any other object needs both the control
    // number and the specification to match.
    return this == &other ||
           (m_controlNumber == other.m_controlNumber && m_specification == other.m_specification);
}
