// CVKUControlNumberData: one control number of the control kit database, from draft to final,
// as the validation kit utility edits it and its reports print it.
#pragma once

#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CVKUControlNumberData {
public:
    // Fixed underlying type: a row may hold any other number, which is neither status.
    enum enumStatus : long { eDraft = 0, eFinal = 1 };

    // Empty texts, draft, both dates the valid zero date.
    CVKUControlNumberData() = default;
    CVKUControlNumberData(const CString& controlNumber, const CString& specification,
                          const CString& authorName, const CString& approvedByName,
                          const CString& comments, const COleDateTime& expirationDate,
                          const COleDateTime& controlNumberDate, enumStatus status);

    const CString& GetControlNumber() const { return m_controlNumber; }
    const CString& GetSpecification() const { return m_specification; }
    enumStatus GetControlNumberStatus() const { return m_status; }
    const CString& GetAuthorName() const { return m_authorName; }
    const CString& GetApprovedByName() const { return m_approvedByName; }
    const CString& GetComments() const { return m_comments; }
    const COleDateTime& GetExpirationDate() const { return m_expirationDate; }
    const COleDateTime& GetControlNumberDate() const { return m_controlNumberDate; }

    void SetControlNumber(const CString& value) { m_controlNumber = value; }
    void SetSpecification(const CString& value) { m_specification = value; }
    void SetControlNumberStatus(enumStatus value) { m_status = value; }
    void SetAuthorName(const CString& value) { m_authorName = value; }
    void SetApprovedByName(const CString& value) { m_approvedByName = value; }
    void SetComments(const CString& value) { m_comments = value; }
    void SetExpirationDate(const COleDateTime& value) { m_expirationDate = value; }
    void SetControlNumberDate(const COleDateTime& value) { m_controlNumberDate = value; }

    bool IsFinalizedControlNumber() const { return m_status == eFinal; }
    // "Draft" or "Final"; any other status leaves the text as it is.
    void FormDisplayedTextForCurrentStatus(CString& text) const;

    // All eight fields; texts case-sensitively, dates by status and value.
    friend bool operator==(const CVKUControlNumberData& a, const CVKUControlNumberData& b);
    friend bool operator!=(const CVKUControlNumberData& a, const CVKUControlNumberData& b) {
        return !(a == b);
    }

private:
    CString m_controlNumber;
    CString m_specification;
    enumStatus m_status = eDraft;
    CString m_authorName;
    CString m_approvedByName;
    CString m_comments;
    COleDateTime m_expirationDate;
    COleDateTime m_controlNumberDate;
};
