// The readable per-procedure tables that judge, show and results print: one row per judged
// value (label, specification text, measured value, verdict), then the result line.
#pragma once

#include <ostream>

#include "platform/types/CString.h"
#include "stores/CReporterDisplayResult.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

namespace kxv::app {

// The result text of a run: "Passed" or "Failed" by the verdict for a completed run, else
// the stored text of its result code ("Aborted - Low beads in Optics 1 well", "Canceled" ...).
CString OpticsResultText(const COptValidator& validator);
CString ReporterResultText(const CRptValidator& validator);
CString ClassifyResultText(const CClassifyValidator& validator);
CString FluidicsResultText(const CFluidicsValidator& validator);

void PrintOpticsTable(std::ostream& out, const COptValidator& validator);
void PrintReporterTable(std::ostream& out, const CRptValidator& validator);
// A stored reporter result: the figures, verdicts and result text stored with the run.
void PrintReporterTable(std::ostream& out, const CReporterDisplayResult& result);
void PrintClassifyTable(std::ostream& out, const CClassifyValidator& validator);
void PrintFluidicsTable(std::ostream& out, const CFluidicsValidator& validator);

}  // namespace kxv::app
