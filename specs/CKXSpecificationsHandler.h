// CKXSpecificationsHandler: the specification store. Keeps every named specification, in its
// low and high variants, in six tables of a database, and seeds the built-in specifications.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"
#include "specs/SpecTables.h"

class CKXSpecificationsHandler {
public:
    // Creates missing tables, upgrades old ones and adds the built-in specifications that
    // are missing. The database must outlive the handler. Database errors throw _com_error.
    explicit CKXSpecificationsHandler(CKXDatabase& database);
    ~CKXSpecificationsHandler();
    CKXSpecificationsHandler(const CKXSpecificationsHandler&) = delete;
    CKXSpecificationsHandler& operator=(const CKXSpecificationsHandler&) = delete;

    // Stores a new specification; either set may be null. False, nothing written, when the
    // name exists; otherwise the result of storing the high variant when given, else the
    // low one's.
    bool AddSpecificationData(const CString& name, const CValidationSpecSet* low,
                              const CValidationSpecSet* high);
    // Reads the variants of a specification into newly allocated sets that the caller owns.
    // A variant the store lacks leaves its pointer as it was, so callers pass two nulls.
    // Returns whether either pointer is non-null afterwards.
    bool GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                              CValidationSpecSet*& high) const;
    // Whether the name is stored with at least one variant.
    bool IsSpecsExists(const CString& name) const;
    // Every specification by name; the caller owns every set in the map.
    void GetListOfSpecData(
        std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>>& specs) const;

private:
    bool AddVariant(const CString& name, long specType, const CValidationSpecSet& set);
    void ReadVariant(const CString& name, long specType, CValidationSpecSet*& out) const;

    CKXDatabase& m_database;
    std::unique_ptr<CSpecDetailsTbl> m_specDetails;
    std::unique_ptr<CSpecificationsTbl> m_specifications;
};
