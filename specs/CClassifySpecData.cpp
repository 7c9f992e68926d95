// Classify specification: beads A to E by rank of region number, display texts, equality.
#include "specs/CClassifySpecData.h"

#include <iterator>
#include <utility>

namespace {

// A cutoff map is read as beads only when it holds exactly this many regions.
constexpr std::size_t kBeadCount = 5;

}  // namespace

CClassifySpecData::CClassifySpecData(const CString& name, std::map<int, double> regionMinCutoffs,
                                     double minDDEfficiency)
    : m_name(name),
      m_regionMinCutoffs(std::move(regionMinCutoffs)),
      m_minDDEfficiency(minDDEfficiency) {}

// std::map keeps its keys ascending, so rank 0 is the lowest region number: with regions {1, 4,
// 40, 54, 100}, rank 2 gives 40. A map of any other size gives 0, and rank must lie in 0 to 4.
int CClassifySpecData::GetBeadRegion(int rank) const {
    if (m_regionMinCutoffs.size() != kBeadCount) {
        return 0;
    }
    return std::next(m_regionMinCutoffs.begin(), rank)->first;
}

// Follows the same rank rule as GetBeadRegion but gives the cutoff percent, or 0.0 when the map
// does not hold five regions.
double CClassifySpecData::GetBeadCutoff(int rank) const {
    if (m_regionMinCutoffs.size() != kBeadCount) {
        return 0.0;
    }
    return std::next(m_regionMinCutoffs.begin(), rank)->second;
}

void CClassifySpecData::GetRegionSpecStr(const CString& beadName, int region, double cutoff,
                                         CString& label, CString& value) const {
    // For bead A of a revision spec this gives the label "Bead A (1)" and the value "> 80.0%".
    label.Format("%s (%d)", beadName.GetString(), region);
    value.Format("> %.1f%%", cutoff);
}

void CClassifySpecData::GetBeadASpecStr(CString& label, CString& value) const {
    GetRegionSpecStr("Bead A", GetBeadARegion(), GetMinPercentCutoffBeadA(), label, value);
}
void CClassifySpecData::GetBeadBSpecStr(CString& label, CString& value) const {
    GetRegionSpecStr("Bead B", GetBeadBRegion(), GetMinPercentCutoffBeadB(), label, value);
}
void CClassifySpecData::GetBeadCSpecStr(CString& label, CString& value) const {
    GetRegionSpecStr("Bead C", GetBeadCRegion(), GetMinPercentCutoffBeadC(), label, value);
}
void CClassifySpecData::GetBeadDSpecStr(CString& label, CString& value) const {
    GetRegionSpecStr("Bead D", GetBeadDRegion(), GetMinPercentCutoffBeadD(), label, value);
}
void CClassifySpecData::GetBeadESpecStr(CString& label, CString& value) const {
    GetRegionSpecStr("Bead E", GetBeadERegion(), GetMinPercentCutoffBeadE(), label, value);
}

void CClassifySpecData::GetDDEfficiencySpecStr(CString& label, CString& value) const {
    label = "DD Efficiency";
    // Two spaces follow "or", so 75 shows as "> or =  75.0%".
    value.Format("> or =  %.1f%%", m_minDDEfficiency);
}

// Compares the name, the five bead cutoffs and the DD efficiency, with exact double equality;
// region numbers are not compared on their own.
bool CClassifySpecData::operator==(const CClassifySpecData& other) const {
    return m_name == other.m_name &&
           GetMinPercentCutoffBeadA() == other.GetMinPercentCutoffBeadA() &&
           GetMinPercentCutoffBeadB() == other.GetMinPercentCutoffBeadB() &&
           GetMinPercentCutoffBeadC() == other.GetMinPercentCutoffBeadC() &&
           GetMinPercentCutoffBeadD() == other.GetMinPercentCutoffBeadD() &&
           GetMinPercentCutoffBeadE() == other.GetMinPercentCutoffBeadE() &&
           m_minDDEfficiency == other.m_minDDEfficiency;
}
