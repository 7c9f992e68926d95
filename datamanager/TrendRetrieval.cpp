// QC trends read from the validation database: the series' run defaults, its points, and the
// limits of the specification it was judged by.
#include <memory>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "specs/CKXSpecificationsHandler.h"
#include "stores/TrendReader.h"

// Returns false, leaving series as it was, when no run matches the query's filter. Otherwise it
// fills the filter's open control number and target from the newest matching run, reads the points
// and judges them against that run's specification limits.
bool CKXVDataManager::GetTrendSeries(const TrendQuery& query, kxv::trend::Series& series) const {
    kxv::store::RunFilter filter = query.filter;
    kxv::store::TrendRun newest;
    if (!kxv::store::FindNewestTrendRun(*m_database, *query.metric, filter, newest)) {
        return false;
    }
    // An open field is taken from the newest run. For example, a query with target 1 and no
    // control number trends the control number of the newest high run.
    if (filter.controlNumber.empty()) {
        filter.controlNumber = newest.controlNumber;
    }
    if (!filter.target) {
        filter.target = newest.target;
    }
    // The newest run of the chosen control number and target names the specification.
    if (!kxv::store::FindNewestTrendRun(*m_database, *query.metric, filter, newest)) {
        return false;
    }
    std::vector<kxv::trend::Point> points;
    std::vector<std::string> serials;
    kxv::store::ReadTrendPoints(*m_database, *query.metric, filter, query.last, points, serials);

    std::optional<kxv::trend::Limits> limits;
    CValidationSpecSet* low = nullptr;
    CValidationSpecSet* high = nullptr;
    // The caller owns the returned sets, so both are wrapped at once and freed even if only one is
    // used. When no specification is found, limits stays empty and the points are judged without
    // limits.
    if (m_specsHandler->GetSpecificationData(newest.specification, low, high)) {
        const std::unique_ptr<CValidationSpecSet> lowSet(low), highSet(high);
        // Target 1 picks the high set and any other value the low one, matching the "High"/"Low"
        // label below.
        const CValidationSpecSet* set = *filter.target == 1 ? highSet.get() : lowSet.get();
        if (set != nullptr) {
            limits = kxv::trend::LimitsOf(*query.metric, *set);
        }
    }
    kxv::trend::Series judged;
    judged.metric = query.metric->name;
    judged.controlNumber = filter.controlNumber;
    judged.target = *filter.target == 1 ? "High" : "Low";
    judged.specification = newest.specification;
    for (const std::string& serial : serials) {
        // Joins serials with ", ", so {"A1","B2"} becomes "A1, B2".
        judged.instrument += (judged.instrument.empty() ? "" : ", ") + serial;
    }
    kxv::trend::JudgeSeries(points, query.baseline, limits, judged);
    series = std::move(judged);
    return true;
}
