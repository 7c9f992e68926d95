// CKXControlNumberData: one row of the validation database's control numbers: the control
// number, its specification, when it expires, when it was added, and whether it is offered
// for validation (active).
#pragma once

#include "platform/types/COleDateTime.h"
#include "stores/CControlNumberData.h"

class CKXControlNumberData : public CControlNumberData {
public:
    enum eStateOfControlNumber { eStateInactive = 0, eStateActive = 1 };

    // Empty texts, both dates the valid date 0.0, inactive.
    CKXControlNumberData() = default;
    CKXControlNumberData(const CString& controlNumber, const CString& specification,
                         const COleDateTime& expirationDateTime, const COleDateTime& addDateTime,
                         eStateOfControlNumber state);
    CKXControlNumberData(const CKXControlNumberData& other) = default;
    CKXControlNumberData& operator=(const CKXControlNumberData& other);

    // Control number, specification and state equal; the dates are not compared.
    bool operator==(const CKXControlNumberData& other) const;

    const COleDateTime& GetExpirationDateTime() const { return m_expirationDateTime; }
    void SetExpirationDateTime(const COleDateTime& date) { m_expirationDateTime = date; }
    const COleDateTime& GetControlNumberAddDateTime() const { return m_addDateTime; }
    void SetControlNumberAddDateTime(const COleDateTime& date) { m_addDateTime = date; }
    eStateOfControlNumber GetState() const { return m_state; }
    void SetState(eStateOfControlNumber state) { m_state = state; }

private:
    COleDateTime m_expirationDateTime;
    COleDateTime m_addDateTime;
    eStateOfControlNumber m_state = eStateInactive;
};
