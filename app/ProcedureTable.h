// The readable per-procedure tables that judge, show and results print: one row per judged
// value (label, specification text, measured value, verdict), then the result line: the
// results store's text of the run's result code, as it is stored.
#pragma once

#include <ostream>

#include "platform/types/CString.h"
#include "stores/CReporterDisplayResult.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

namespace kxv::app {

void PrintOpticsTable(std::ostream& out, const COptValidator& validator);
void PrintReporterTable(std::ostream& out, const CRptValidator& validator);
// A stored reporter result: the figures, verdicts and result text stored with the run.
void PrintReporterTable(std::ostream& out, const CReporterDisplayResult& result);
void PrintClassifyTable(std::ostream& out, const CClassifyValidator& validator);
void PrintFluidicsTable(std::ostream& out, const CFluidicsValidator& validator);

}  // namespace kxv::app
