// Specification sets: deep copies through each part's Clone, and the parts' lifetime.
#include "specs/CValidationSpecSet.h"

namespace {

template <typename Part>
Part* CloneOrNull(const Part* part) {
    return part ? part->Clone() : nullptr;
}

}  // namespace

CValidationSpecSet::CValidationSpecSet(COpticsSpecData* optics, CReporterSpecData* reporter,
                                       CClassifySpecData* classify, CFluidicsSpecData* fluidics)
    : m_optics(optics), m_reporter(reporter), m_classify(classify), m_fluidics(fluidics) {}

CValidationSpecSet::CValidationSpecSet(const CValidationSpecSet& other)
    : m_optics(CloneOrNull(other.m_optics)),
      m_reporter(CloneOrNull(other.m_reporter)),
      m_classify(CloneOrNull(other.m_classify)),
      m_fluidics(CloneOrNull(other.m_fluidics)) {}

CValidationSpecSet& CValidationSpecSet::operator=(const CValidationSpecSet& other) {
    if (this != &other) {
        DeleteParts();
        m_optics = CloneOrNull(other.m_optics);
        m_reporter = CloneOrNull(other.m_reporter);
        m_classify = CloneOrNull(other.m_classify);
        m_fluidics = CloneOrNull(other.m_fluidics);
    }
    return *this;
}

CValidationSpecSet::~CValidationSpecSet() {
    DeleteParts();
}

void CValidationSpecSet::DeleteParts() {
    delete m_optics;
    delete m_reporter;
    delete m_classify;
    delete m_fluidics;
    m_optics = nullptr;
    m_reporter = nullptr;
    m_classify = nullptr;
    m_fluidics = nullptr;
}

CString CValidationSpecSet::GetOpticsName() const {
    return m_optics ? m_optics->GetSpecName() : CString();
}

void CValidationSpecSet::SetOpticsData(const COpticsSpecData& data) {
    if (m_optics) {
        *m_optics = data;
    }
}
void CValidationSpecSet::SetReporterData(const CReporterSpecData& data) {
    if (m_reporter) {
        *m_reporter = data;
    }
}
void CValidationSpecSet::SetClassifyData(const CClassifySpecData& data) {
    if (m_classify) {
        *m_classify = data;
    }
}
void CValidationSpecSet::SetFluidicsData(const CFluidicsSpecData& data) {
    if (m_fluidics) {
        *m_fluidics = data;
    }
}

CValidationLowSpecSet::CValidationLowSpecSet(const COpticsLowSpecData& optics,
                                             const CReporterLowSpecData& reporter,
                                             const CClassifyLowSpecData& classify,
                                             const CFluidicsLowSpecData& fluidics)
    : CValidationSpecSet(new COpticsLowSpecData(optics), new CReporterLowSpecData(reporter),
                         new CClassifyLowSpecData(classify), new CFluidicsLowSpecData(fluidics)) {}

CValidationHighSpecSet::CValidationHighSpecSet(const COpticsHighSpecData& optics,
                                               const CReporterHighSpecData& reporter,
                                               const CClassifyHighSpecData& classify,
                                               const CFluidicsHighSpecData& fluidics)
    : CValidationSpecSet(new COpticsHighSpecData(optics), new CReporterHighSpecData(reporter),
                         new CClassifyHighSpecData(classify), new CFluidicsHighSpecData(fluidics)) {
}
