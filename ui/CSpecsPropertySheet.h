// CSpecsPropertySheet: one specification shown read-only, a page per procedure (Optics,
// Reporter, Classification, Fluidics), each with a tab per RP1 target variant it has.
#pragma once

#include <QDialog>
#include <map>

#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"

class QTabWidget;

class CSpecsPropertySheet : public QDialog {
    Q_OBJECT

public:
    // Variant name ("High", "Low") to set; a variant not given has no entry.
    using VariantMap = std::map<CString, const CValidationSpecSet*>;

    // The sets stay the caller's and must outlive the sheet; either may be null. The name is
    // the specification's; the caller composes the title. firstPage is the page shown first
    // (0 Optics, 1 Reporter, 2 Classification, 3 Fluidics; any other: Optics).
    CSpecsPropertySheet(const CString& name, const CValidationSpecSet* low,
                        const CValidationSpecSet* high, const CString& title,
                        QWidget* parent = nullptr, int firstPage = 0);
    ~CSpecsPropertySheet() override;

    // Shows the sheet modally through the UI host; it can only be closed.
    int DoModal();

private:
    VariantMap m_variants;
    QTabWidget* m_pages;
};
