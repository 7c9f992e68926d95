// CExcelValidationRptGenerator: writes one validation run (its input and up to four display
// results) into a workbook made from a report template, then shows it, prints it, or both.
// The template decides the look; the generator writes values where the template says.
#pragma once

#include <utility>
#include <vector>

#include "input/CValidationInput.h"
#include "platform/excel/CExcelHelper.h"
#include "platform/types/CString.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"

class CExcelValidationRptGenerator {
public:
    // One row of a procedure's table: label, specification text, measured value, verdict.
    struct opticalRow {
        CString label;
        CString specification;
        double value;
        bool withinSpec;
    };
    using reporterRow = opticalRow;
    using classifyRow = opticalRow;
    using fluidicsRow = opticalRow;

    // True when the report was written and shown and/or printed. Any result may be null, but
    // not all four. folder ends in '/'; the template is folder + name + ".xltx". quiet: no
    // message box at all.
    bool GenerateReport(const CString& folder, const CString& templateName,
                        const CValidationInput* input, const CReporterDisplayResult* reporter,
                        const CClassifyDisplayResult* classify, const COpticsDisplayResult* optics,
                        const CFluidicsDisplayResult* fluidics, bool show, bool print, bool quiet);

    static CString GetValidation4ExcelFileName() { return "KXValidation4_Report"; }
    static CString GetValidation3ExcelFileName() { return "KXValidation3_Report"; }

    // Where the report goes: the file name a shown report is saved under in the report
    // folder, or an exact path for it; and a path where a printed report's PDF is kept, with
    // or without sending it to the printer.
    void SetReportName(const CString& name) { m_reportName = name; }
    // A file already at path is replaced only with replace; else nothing is saved there.
    void SetReportPath(const CString& path, bool replace = false) {
        m_reportPath = path;
        m_replaceReport = replace;
    }
    void SetPdfOutput(const CString& path, bool sendToPrinter);
    // Where the shown report was saved; empty when none was.
    const CString& GetSavedPath() const { return m_savedPath; }
    // The notes of a report made (where it was saved) go to this sink instead of a message
    // box, for a caller that has more to do before the report counts as made.
    void SetNoteSink(CExcelHelper::MessageSink sink) { m_noteSink = std::move(sink); }

    // The name a report of this run is saved under unless SetReportName says otherwise:
    // "Validation Report 2026-12-12 10-00-00 UTC" (without " UTC" for runs not stored in UTC).
    static CString GetReportNameOf(const CValidationInput& input);

    // The signatures of the sign-off block, each "Full Name — meaning — date and time", the
    // meaning being performed, reviewed, approved or rejected (as the signature records it),
    // followed by more lines (a comment) when there are; a signature goes to the row of its
    // meaning, a rejection to the approval's row, labelled "Rejected by" then. Without a
    // signature for it, "Performed by" shows the operator and "Reviewed by" and "Approved by"
    // stay empty, to be signed by hand. False, and nothing taken, when a first line does not
    // have that form.
    bool SetSignatures(const std::vector<CString>& signatures);
    // The operator as "Performed by" names them (say "Full Name (login)"); empty: the run's
    // operator as stored.
    void SetPerformedBy(const CString& name) { m_performedBy = name; }

    // The run's overall verdict, as the report shows it: passed only when every procedure the
    // run selected has a result and each says passed (a failed or aborted run did not pass).
    static bool RunPassed(const CValidationInput* input, const COpticsDisplayResult* optics,
                          const CReporterDisplayResult* reporter,
                          const CClassifyDisplayResult* classify,
                          const CFluidicsDisplayResult* fluidics);

private:
    CString m_reportName;
    CString m_reportPath;
    bool m_replaceReport = false;
    CString m_pdfPath;
    bool m_sendToPrinter = true;
    CString m_savedPath;
    std::vector<CString> m_signatures;
    CString m_performedBy;
    CExcelHelper::MessageSink m_noteSink;
};
