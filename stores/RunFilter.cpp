// The conditions of a run filter. Column names are constants; every value is a parameter.
#include "stores/RunFilter.h"

namespace kxv::store {

// Each condition begins with " and ", so the text is meant to be appended to an existing where
// clause. Parameters are pushed in the order their placeholders appear, and binding relies on that
// order. since is inclusive; until is exclusive.
std::string RunFilter::Conditions(const char* alias, KXSqlParameters& parameters) const {
    std::string sql;
    const std::string a = alias;
    if (since) {
        sql += " and " + a + ".Date_Time >= ?";
        parameters.emplace_back(*since);
    }
    if (until) {
        sql += " and " + a + ".Date_Time < ?";
        parameters.emplace_back(*until);
    }
    const std::pair<const char*, const std::string*> texts[] = {
        {"ControlNumber", &controlNumber},
        {"SerialNumber", &serialNumber},
        {"OperatorName", &operatorName},
        {"Specification", &specification},
    };
    // Empty strings add no condition. For example, with alias r and only controlNumber set, the
    // result is " and r.ControlNumber = ?" with one parameter.
    for (const auto& [column, value] : texts) {
        if (!value->empty()) {
            sql += " and " + a + "." + column + " = ?";
            parameters.emplace_back(CString(*value));
        }
    }
    if (target) {
        sql += " and " + a + ".RP1PMTType = ?";
        parameters.emplace_back(*target);
    }
    return sql;
}

}  // namespace kxv::store
