// Where a kit report goes instead of the report folder and the printer, as the two kit
// reports take it from their callers.
#pragma once

#include "platform/types/CString.h"

namespace kxv::kit {

struct ReportRequest;

class ReportOutput {
public:
    // The shown workbook saved at exactly this path; a printed report's PDF kept at this path,
    // with or without sending it to the printer.
    void SetReportPath(const CString& path) { m_reportPath = path; }
    void SetPdfOutput(const CString& path, bool sendToPrinter) {
        m_pdfPath = path;
        m_sendToPrinter = sendToPrinter;
    }

protected:
    // Copies these settings into the request of a report.
    void ApplyTo(ReportRequest& request) const;

private:
    CString m_reportPath;
    CString m_pdfPath;
    bool m_sendToPrinter = true;
};

}  // namespace kxv::kit
