// Specification sets: deep copies through each part's Clone.
#include "specs/CValidationSpecSet.h"

#include <utility>

namespace {

template <typename Part>
std::unique_ptr<Part> CloneOrNull(const std::unique_ptr<Part>& part) {
    return std::unique_ptr<Part>(part ? part->Clone() : nullptr);
}

}  // namespace

// Takes ownership of the four parts as given, null included; a set built here shares no part with
// the caller.
CValidationSpecSet::CValidationSpecSet(std::unique_ptr<COpticsSpecData> optics,
                                       std::unique_ptr<CReporterSpecData> reporter,
                                       std::unique_ptr<CClassifySpecData> classify,
                                       std::unique_ptr<CFluidicsSpecData> fluidics)
    : m_optics(std::move(optics)),
      m_reporter(std::move(reporter)),
      m_classify(std::move(classify)),
      m_fluidics(std::move(fluidics)) {}

// Each part is copied through its own Clone, so the copy holds new part objects of the same
// variant classes and shares none with the original.
CValidationSpecSet::CValidationSpecSet(const CValidationSpecSet& other)
    : m_optics(CloneOrNull(other.m_optics)),
      m_reporter(CloneOrNull(other.m_reporter)),
      m_classify(CloneOrNull(other.m_classify)),
      m_fluidics(CloneOrNull(other.m_fluidics)) {}

CValidationSpecSet& CValidationSpecSet::operator=(const CValidationSpecSet& other) {
    // The guard skips cloning a set onto itself.
    if (this != &other) {
        // Parts are replaced one by one, so a Clone that throws partway leaves the earlier parts
        // already replaced.
        m_optics = CloneOrNull(other.m_optics);
        m_reporter = CloneOrNull(other.m_reporter);
        m_classify = CloneOrNull(other.m_classify);
        m_fluidics = CloneOrNull(other.m_fluidics);
    }
    return *this;
}

CValidationSpecSet::~CValidationSpecSet() = default;

// Only the optics part is consulted, so a set without an optics part returns an empty name even
// when other parts exist.
CString CValidationSpecSet::GetSpecName() const {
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

// Each variant part is copied into a new heap object that the base takes over, so a set built here
// holds all four parts of the Low variant.
CValidationLowSpecSet::CValidationLowSpecSet(const COpticsLowSpecData& optics,
                                             const CReporterLowSpecData& reporter,
                                             const CClassifyLowSpecData& classify,
                                             const CFluidicsLowSpecData& fluidics)
    : CValidationSpecSet(std::make_unique<COpticsLowSpecData>(optics),
                         std::make_unique<CReporterLowSpecData>(reporter),
                         std::make_unique<CClassifyLowSpecData>(classify),
                         std::make_unique<CFluidicsLowSpecData>(fluidics)) {}

// The High variant has no default constructor, so a High set built here holds all four High parts.
CValidationHighSpecSet::CValidationHighSpecSet(const COpticsHighSpecData& optics,
                                               const CReporterHighSpecData& reporter,
                                               const CClassifyHighSpecData& classify,
                                               const CFluidicsHighSpecData& fluidics)
    : CValidationSpecSet(std::make_unique<COpticsHighSpecData>(optics),
                         std::make_unique<CReporterHighSpecData>(reporter),
                         std::make_unique<CClassifyHighSpecData>(classify),
                         std::make_unique<CFluidicsHighSpecData>(fluidics)) {}
