// One control number of the control kit database.
#include "kitutility/CVKUControlNumberData.h"

// Members are initialized in declaration order, which puts status right after specification
// although status is the last parameter.
CVKUControlNumberData::CVKUControlNumberData(
    const CString& controlNumber, const CString& specification, const CString& authorName,
    const CString& approvedByName, const CString& comments, const COleDateTime& expirationDate,
    const COleDateTime& controlNumberDate, enumStatus status)
    : m_controlNumber(controlNumber),
      m_specification(specification),
      m_status(status),
      m_authorName(authorName),
      m_approvedByName(approvedByName),
      m_comments(comments),
      m_expirationDate(expirationDate),
      m_controlNumberDate(controlNumberDate) {}

// Text is assigned only for draft or final; for any other status the caller's text is left as it
// was, so a string still holding "Draft" from an earlier call keeps it.
void CVKUControlNumberData::FormDisplayedTextForCurrentStatus(CString& text) const {
    if (m_status == eDraft) {
        text = "Draft";
    } else if (m_status == eFinal) {
        text = "Final";
    }
}

bool operator==(const CVKUControlNumberData& a, const CVKUControlNumberData& b) {
    // Every one of the eight fields counts, approver and comments included, so two rows that
    // differ only in comments are unequal.
    return a.m_controlNumber == b.m_controlNumber && a.m_specification == b.m_specification &&
           a.m_status == b.m_status && a.m_authorName == b.m_authorName &&
           a.m_approvedByName == b.m_approvedByName && a.m_comments == b.m_comments &&
           a.m_expirationDate == b.m_expirationDate &&
           a.m_controlNumberDate == b.m_controlNumberDate;
}
