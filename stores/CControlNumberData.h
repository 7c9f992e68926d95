// CControlNumberData: a control number and the name of the specification it refers to, as the
// validation database and its callers pass them around.
#pragma once

#include "platform/types/CString.h"

class CControlNumberData {
public:
    CControlNumberData() = default;
    CControlNumberData(const CString& controlNumber, const CString& specification);
    CControlNumberData(const CControlNumberData& other) = default;
    CControlNumberData& operator=(const CControlNumberData& other);
    virtual ~CControlNumberData() = default;

    // Both texts equal, letter case counting.
    bool operator==(const CControlNumberData& other) const;

    const CString& GetControlNumber() const { return m_controlNumber; }
    void SetControlNumber(const CString& controlNumber) { m_controlNumber = controlNumber; }
    const CString& GetSpecification() const { return m_specification; }
    void SetSpecification(const CString& specification) { m_specification = specification; }

private:
    CString m_controlNumber;
    CString m_specification;
};
