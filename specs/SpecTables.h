// The six tables of the specification store. Each constructor creates its table when it is
// missing and upgrades an older layout; the objects live for one store operation. Every value
// reaches the database as a bound parameter, never inside the statement text.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"
#include "specs/CClassifySpecData.h"
#include "specs/CFluidicsSpecData.h"
#include "specs/COpticsSpecData.h"
#include "specs/CReporterSpecData.h"

// Specifications: the names.
class CSpecificationsTbl {
public:
    explicit CSpecificationsTbl(CKXDatabase& database);

    // False when the name is there already.
    bool Add(const CString& name);
    bool Exists(const CString& name) const;
    // Every name, in the order the names were added.
    void GetAllNames(std::vector<CString>& names) const;

private:
    CKXDatabase& m_database;
};

// SpecDetails: which value rows make up each (name, variant).
class CSpecDetailsTbl {
public:
    explicit CSpecDetailsTbl(CKXDatabase& database);

    // False when (name, specType) is there already.
    bool Add(const CString& name, long specType, long opticalIndex, long reporterIndex,
             long classifyIndex, long fluidicsIndex);
    // The indexes of the first row of (name, specType); false, indexes 0, when there is none.
    bool Find(const CString& name, long specType, long& opticalIndex, long& reporterIndex,
              long& classifyIndex, long& fluidicsIndex) const;
    // The variants stored under the name, in table order.
    void GetSpecTypes(const CString& name, std::vector<long>& specTypes) const;

private:
    CKXDatabase& m_database;
};

// The value tables. Add returns the index of a row holding exactly the part's values, written
// only when no such row exists; Read fills the out-arguments of the row with that index and
// returns false, values zero, when there is none.
class COpticalSpecTbl {
public:
    using Range = std::pair<double, double>;

    explicit COpticalSpecTbl(CKXDatabase& database);
    long Add(const COpticsSpecData& data);
    bool Read(long index, Range& ddMedian, Range& cl1Median, Range& cl1PercentCV, Range& cl2Median,
              Range& cl2PercentCV, Range& rp1Median, Range& rp1PercentCV) const;

private:
    CKXDatabase& m_database;
};

class CReporterSpecTbl {
public:
    using Range = std::pair<double, double>;

    // Also upgrades a table that predates the sixth well and the threshold.
    explicit CReporterSpecTbl(CKXDatabase& database);
    // The part's expected list must hold six or seven values (else _com_error E_INVALIDARG).
    long Add(const CReporterSpecData& data);
    // expected: blank and five wells when the stored sixth well is -1, else blank and six.
    bool Read(long index, std::vector<double>& expected, Range& slope, Range& dynamicRange,
              double& linearityMin, double& sensitivityMax, double& thersholdMax,
              double& accuracyMin) const;

private:
    CKXDatabase& m_database;
};

class CClassifySpecTbl {
public:
    // Also upgrades a table that predates the DD efficiency and the bead regions.
    explicit CClassifySpecTbl(CKXDatabase& database);
    long Add(const CClassifySpecData& data);
    // regionMinCutoffs: the five beads' regions and cut-offs.
    bool Read(long index, std::map<int, double>& regionMinCutoffs, double& minDDEfficiency) const;

private:
    CKXDatabase& m_database;
};

class CFluidicsSpecTbl {
public:
    explicit CFluidicsSpecTbl(CKXDatabase& database);
    long Add(const CFluidicsSpecData& data);
    bool Read(long index, double& carryOverPercent) const;

private:
    CKXDatabase& m_database;
};
