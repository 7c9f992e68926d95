// The control-number store: set-up at every construction, queries, state and expiration
// changes, renaming with the runs that use a control number.
#include "stores/CControlNumbersHandler.h"

#include "platform/utility/CKaxUtility.h"
#include "stores/AuditTrail.h"
#include "stores/CValidationResultsHandler.h"
#include "stores/ControlKitTables.h"

namespace {

// Control numbers carried over from the older table refer to this specification.
constexpr char kOldControlNumbersSpecification[] = "Spec 3.0";

// The control number every validation database offers from the start.
constexpr char kDefaultControlNumber[] = "9999991";
// Paired with kDefaultControlNumber when AddDefaultControlNumber creates that number.
constexpr char kDefaultSpecification[] = "RevE";

// Day only, as year-month-day, so 15 October 2008 at 14:30 gives "2008-10-15" and the time of day
// is dropped.
std::string DateText(const COleDateTime& date) {
    return date.Format("%Y-%m-%d").str();
}

// A date whose status is not valid means no expiration and becomes the JSON literal null. A valid
// one becomes a quoted day text, so two expirations compare equal here whenever they fall on the
// same day.
std::string ExpirationJson(const COleDateTime& date) {
    return date.GetStatus() == COleDateTime::valid ? kxv::audit::JsonString(DateText(date))
                                                   : std::string("null");
}

// A control number's stored fields as the entries show them.
std::string ControlJson(const CKXControlNumberData& data) {
    // Called with the row as read back from the table, so the entry shows what the table holds.
    // The added time keeps a full ISO time, while the expiration keeps only the day.
    return kxv::audit::JsonObject()
        .Text("control_number", data.GetControlNumber().str())
        .Text("specification", data.GetSpecification().str())
        .Boolean("active", data.GetState() == CKXControlNumberData::eStateActive)
        .Raw("expiration", ExpirationJson(data.GetExpirationDateTime()))
        .Text("added", kxv::audit::IsoTime(data.GetControlNumberAddDateTime()))
        .Str();
}

// value with the state of the control number's row, and of more records, as it is now.
std::string WithRow(CKXDatabase& database, const std::string& value, const CString& number,
                    std::vector<std::string> more = {}) {
    // The control-number row is put ahead of any records the caller passed. more is taken by
    // value, so this insert does not change the caller's vector.
    more.insert(more.begin(),
                kxv::audit::RecordState(database, CNewControlKitTbl::GetTableName(), number.str()));
    return kxv::audit::WithRecords(value, more);
}

}  // namespace

CControlNumbersHandler::CControlNumbersHandler(CKXDatabase& database)
    : m_database(database), m_table(std::make_unique<CNewControlKitTbl>(database)) {
    // On a read-only file construction stops once m_table is built, so neither the carried-over
    // nor the default numbers are inserted.
    if (m_database.IsReadOnly()) {
        return;  // a reader leaves the file as it is
    }
    // Both steps insert only numbers that are missing, so constructing again on the same file adds
    // nothing new.
    CarryOverOldControlNumbers();
    AddDefaultControlNumber();
}

CControlNumbersHandler::~CControlNumbersHandler() = default;

void CControlNumbersHandler::CarryOverOldControlNumbers() {
    // The older table is only read and its rows stay. Each writable construction walks them again
    // and relies on the Exists check below to skip numbers already carried over.
    const CControlKitTbl oldTable(m_database);
    if (!oldTable.IsTableExists()) {
        return;
    }
    for (const CControlKitTbl::Row& row : oldTable.GetAll()) {
        if (!m_table->Exists(row.controlNumber)) {
            // A carried-over number gets the old specification name, the default date as
            // expiration, its original add time and the inactive state. It is recorded as
            // control.add with the old table's name as source, and
            // GetLastActiveControlKitIDUsedOnThisMachine ignores it until its state is changed.
            AddControlData(CKXControlNumberData(row.controlNumber, kOldControlNumbersSpecification,
                                                CKaxUtility::GetDefaultDateTime(), row.addDateTime,
                                                CKXControlNumberData::eStateInactive),
                           "control.add", CControlKitTbl::GetTableName());
        }
    }
}

void CControlNumbersHandler::AddDefaultControlNumber() {
    if (!m_table->Exists(kDefaultControlNumber)) {
        // The default number gets a fixed expiration date, the current time as its add time and
        // the active state. Its entry carries no source.
        AddControlData(CKXControlNumberData(
            kDefaultControlNumber, kDefaultSpecification, COleDateTime(2008, 10, 15, 0, 0, 0),
            COleDateTime::GetCurrentTime(), CKXControlNumberData::eStateActive));
    }
}

std::pair<CString, CString> CControlNumbersHandler::GetTableNameAndKey() const {
    return {CNewControlKitTbl::GetTableName(), CNewControlKitTbl::GetKeyColumn()};
}

// An empty source adds no source member to the entry.
void CControlNumbersHandler::AddControlData(const CKXControlNumberData& data) {
    AddControlData(data, "control.add", std::string());
}

void CControlNumbersHandler::AddControlData(const CKXControlNumberData& data, const char* action,
                                            const std::string& source, const std::string& members) {
    // The insert, the read-back and the entry share one transaction. If Add or Record throws, the
    // transaction leaves scope without Commit.
    CKXTransaction add(m_database);
    m_table->Add(data);
    CKXControlNumberData stored;
    // The number is read back so the entry carries the stored values rather than the caller's
    // copy.
    m_table->Find(data.GetControlNumber(), stored);
    std::string value = ControlJson(stored);
    if (!source.empty()) {
        // The member is spliced in before the object's closing brace, so {"a":1} becomes
        // {"a":1,"source":"f.csv"}. This depends on value ending in '}'.
        value.insert(value.size() - 1, ",\"source\":" + kxv::audit::JsonString(source));
    }
    if (!members.empty()) {
        // members are inserted the same way, after any source. They must already be
        // comma-separated "name":value pairs without braces.
        value.insert(value.size() - 1, "," + members);
    }
    // There is no before-value, because the number did not exist. The after-value is the new
    // fields together with the row's state read after the insert.
    kxv::audit::Record(m_database, {action, data.GetControlNumber().str(), std::nullopt,
                                    WithRow(m_database, value, data.GetControlNumber())});
    add.Commit();
}

bool CControlNumbersHandler::IsControlNumberExistsInDB(const CString& controlNumber) const {
    return m_table->Exists(controlNumber);
}

bool CControlNumbersHandler::GetControlNumberData(const CString& controlNumber,
                                                  CKXControlNumberData& out) const {
    return m_table->Find(controlNumber, out);
}

void CControlNumbersHandler::GetAllControlNumbers(std::vector<CString>& out) const {
    // out is cleared first, so earlier contents never mix with the table's numbers.
    out.clear();
    for (const CKXControlNumberData& data : m_table->GetAll()) {
        out.push_back(data.GetControlNumber());
    }
}

void CControlNumbersHandler::GetAllControlNumbersData(
    std::vector<CKXControlNumberData>& out) const {
    out = m_table->GetAll();
}

void CControlNumbersHandler::GetAllNewControlNumbersData(
    std::vector<CKXControlNumberData>& out) const {
    out.clear();
    for (const CKXControlNumberData& data : m_table->GetAll()) {
        // Only the specification name decides, so a number entered later under the name "Spec 3.0"
        // is left out just like a carried-over one.
        if (data.GetSpecification() != kOldControlNumbersSpecification) {
            out.push_back(data);
        }
    }
}

// Each control number whose state changes gets its entry; all go together.
void CControlNumbersHandler::ChangeControlNumberStates(
    const std::vector<CKXControlNumberData>& data) {
    // One transaction covers the whole list, so a throw part way through means Commit is reached
    // for none of the states.
    CKXTransaction change(m_database);
    for (const CKXControlNumberData& element : data) {
        CKXControlNumberData stored;
        // The state before the write is read first, because it decides whether an entry is needed.
        const bool found = m_table->Find(element.GetControlNumber(), stored);
        // The state is written even for a number that was not found or is already in that state;
        // only the entry is skipped for those.
        m_table->SetState(element.GetControlNumber(), element.GetState());
        // No entry is made when nothing changes (setting an active number active again) or when
        // the number was not stored.
        if (!found || stored.GetState() == element.GetState()) {
            continue;
        }
        const bool active = element.GetState() == CKXControlNumberData::eStateActive;
        // The before-value holds the old active flag. The after-value holds the new flag plus the
        // row as it is now.
        kxv::audit::Record(
            m_database,
            {active ? "control.activate" : "control.deactivate", element.GetControlNumber().str(),
             kxv::audit::JsonObject()
                 .Boolean("active", stored.GetState() == CKXControlNumberData::eStateActive)
                 .Str(),
             WithRow(m_database, kxv::audit::JsonObject().Boolean("active", active).Str(),
                     element.GetControlNumber())});
    }
    change.Commit();
}

void CControlNumbersHandler::ChangeControlExpirationDate(const CString& controlNumber,
                                                         const COleDateTime& date) {
    CKXTransaction change(m_database);
    CKXControlNumberData stored;
    const bool found = m_table->Find(controlNumber, stored);
    m_table->SetExpirationDate(controlNumber, date);
    CKXControlNumberData changed;
    // The row is read again after the write, so the comparison uses what was stored rather than
    // the date passed in. If either read fails no entry is written, but the write still commits.
    if (found && m_table->Find(controlNumber, changed)) {
        const std::string before = ExpirationJson(stored.GetExpirationDateTime());
        const std::string after = ExpirationJson(changed.GetExpirationDateTime());
        // The comparison is on day text, so moving an expiration within the same day, say from
        // 08:00 to 17:00, writes no entry.
        if (before != after) {
            kxv::audit::Record(
                m_database,
                {"control.expire", controlNumber.str(),
                 kxv::audit::JsonObject().Raw("expiration", before).Str(),
                 WithRow(m_database, kxv::audit::JsonObject().Raw("expiration", after).Str(),
                         controlNumber)});
        }
    }
    change.Commit();
}

// The copy under the new number comes first and the old row goes last, so that the runs'
// references always find a row; the three steps are one transaction, so the number is
// always either the old one or the new one.
bool CControlNumbersHandler::UpdateControlData(const CString& oldNumber, const CString& newNumber,
                                               CValidationResultsHandler& results) {
    CKXTransaction rename(m_database);
    // This check runs inside the transaction. Returning here leaves the transaction uncommitted,
    // with nothing written yet.
    if (m_table->Exists(newNumber)) {
        return false;
    }
    // A failed copy ends the rename before any run is touched.
    if (!m_table->CopyRow(oldNumber, newNumber)) {
        return false;
    }
    results.UpdateControlNumber(oldNumber, newNumber);
    m_table->Delete(oldNumber);
    // The old number's row is gone; the runs carry the new one.
    std::vector<std::string> more =
        kxv::audit::RecordStates(m_database, "ValidationResults", "ControlNumber", newNumber.str());
    // The old number's record state goes ahead of the runs that now carry the new number. WithRow
    // then puts the new row in front, giving the order: new row, old row, runs.
    more.insert(more.begin(), kxv::audit::RecordState(m_database, CNewControlKitTbl::GetTableName(),
                                                      oldNumber.str()));
    // The entry is keyed by the old number; its before-value names the old number and its
    // after-value the new one.
    kxv::audit::Record(
        m_database,
        {"control.rename", oldNumber.str(),
         kxv::audit::JsonObject().Text("control_number", oldNumber.str()).Str(),
         WithRow(m_database, kxv::audit::JsonObject().Text("control_number", newNumber.str()).Str(),
                 newNumber, more)});
    rename.Commit();
    return true;
}

void CControlNumbersHandler::GetLastActiveControlKitIDUsedOnThisMachine(
    CString& out, const CString& serialNumber, const CValidationResultsHandler& results) const {
    // The results store supplies the number; an empty answer returns at once with no table lookup.
    out = results.GetLastControlNumberUsed(serialNumber);
    if (out.IsEmpty()) {
        return;
    }
    CKXControlNumberData data;
    // A number that is no longer stored, or is stored but inactive (such as one carried over from
    // the old table), empties out.
    if (!m_table->Find(out, data) || data.GetState() != CKXControlNumberData::eStateActive) {
        out.Empty();
    }
}
