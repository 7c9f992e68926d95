// CKXVDataManager: the front of one open validation database. It opens and protects the file,
// checks or writes its identity, builds the specification, control-number and results stores,
// and forwards every operation to one of them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"
#include "platform/types/ComError.h"
#include "specs/CValidationSpecSet.h"
#include "stores/Accounts.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/CKXControlNumberData.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"
#include "stores/ImportedKitRecords.h"
#include "stores/RunFilter.h"
#include "validators/TrendSeries.h"

class CKXDatabase;
class CKXSpecificationsHandler;
class CValidationResultsHandler;
class CControlNumbersHandler;

// A database that must be brought to the current layout by a writer before it can be read.
constexpr HRESULT KXV_E_UPGRADE_NEEDED = static_cast<HRESULT>(0x80040301L);

class CKXVDataManager {
public:
    struct ReadOnly {};
    // Opens the validation database at path with the database password; openMode is the
    // open mode of the working connection (true: exclusive). allowSetup lets it make a new
    // database where no file exists (built aside and moved into place whole) and put the
    // password on a validation database that has none. An existing file whose identity is
    // missing or wrong throws the integer 0 and is not touched, whatever allowSetup. Tables of
    // an older layout are brought up to date in one transaction with the rest of the set-up.
    // The password of an existing file is never made anew: without KXV_DB_PASSWORD or the key
    // file the open fails. Database errors throw _com_error (a wrong password:
    // DB_SEC_E_AUTH_FAILED). Nothing stays open after a throw.
    CKXVDataManager(const CString& path, bool openMode, bool allowSetup);
    // The same for actor (see SetActor); the set-up and upgrade entries name it too, and an
    // upgrade of a database in CFR mode needs its authority to change records.
    CKXVDataManager(const CString& path, bool openMode, bool allowSetup,
                    const kxv::accounts::Actor& actor);
    // Opens an existing validation database for reading only: nothing is set up, upgraded or
    // written. A missing file throws STG_E_FILENOTFOUND, a file that is not a validation
    // database the integer 0, one that needs an upgrade first KXV_E_UPGRADE_NEEDED. Operations
    // that write fail with STG_E_ACCESSDENIED.
    CKXVDataManager(const CString& path, ReadOnly);
    ~CKXVDataManager();
    CKXVDataManager(const CKXVDataManager&) = delete;
    CKXVDataManager& operator=(const CKXVDataManager&) = delete;

    // Who makes the changes from now on (the user this process runs as until one is set): every
    // changing operation below checks the actor's authority inside its own write transaction,
    // and refuses with kxv::accounts::Refused, nothing changed, when the actor lacks it or it
    // cannot be read. Specifications, control numbers and the file need RecordChange, runs and
    // their results Run. The audit entries name the actor and its reason.
    void SetActor(const kxv::accounts::Actor& actor);
    const kxv::accounts::Actor& GetActor() const { return m_actor; }

    // Specifications; the caller owns every set handed out.
    bool IsSpecsExists(const CString& name) const;
    bool AddSpecificationData(const CString& name, const CValidationSpecSet* low,
                              const CValidationSpecSet* high);
    bool GetSpecificationData(const CString& name, CValidationSpecSet*& low,
                              CValidationSpecSet*& high) const;
    void GetListOfSpecData(
        std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>>& specs) const;

    // Control numbers.
    void AddControlData(const CKXControlNumberData& data);
    // Adds a control number taken from the control kit database kitFile (control.import).
    void ImportControlData(const CKXControlNumberData& data, const CString& kitFile);
    // A control number of a signed kit record, and the issue its signature vouches for.
    struct KitControl {
        CKXControlNumberData data;
        kxv::kitrecords::KitIssue issue;
    };
    // Takes the control numbers of one import from the kit database kitFile, in one
    // transaction. When the database holds a newer issue of any of them the whole import is
    // refused with kxv::kitrecords::OlderRecord, nothing changed. A number the database has
    // already is left as it is; each one added is recorded (control.import) with its issue. The
    // newest issue of each number is held. Returns, in order, whether each was added.
    std::vector<bool> ImportControlData(const std::vector<KitControl>& controls,
                                        const CString& kitFile);
    bool IsControlNumberExistsInDB(const CString& controlNumber) const;
    bool GetControlNumberData(const CString& controlNumber, CKXControlNumberData& out) const;
    void GetAllControlNumbers(std::vector<CString>& out) const;
    void GetAllControlNumbersData(std::vector<CKXControlNumberData>& out) const;
    void GetAllNewControlNumbersData(std::vector<CKXControlNumberData>& out) const;
    void ChangeControlNumberStates(const std::vector<CKXControlNumberData>& data);
    void ChangeControlExpirationDate(const CString& controlNumber, const COleDateTime& date);
    // Renames a control number and moves its runs; false, nothing changed, when newNumber
    // exists or oldNumber does not.
    bool UpdateControlData(const CString& oldNumber, const CString& newNumber);
    // The control number last used on the instrument, when it is still active; else empty.
    void GetLastActiveControlKitIDUsedOnThisMachine(CString& out,
                                                    const CString& serialNumber) const;

    // Results of the four procedures. An add writes the run's row once, then the
    // procedure's; false when the run has that procedure's result already.
    bool AddOpticalResults(const CValidationInput& input, const COptValidator& validator);
    bool AddReporterResults(const CValidationInput& input, const CRptValidator& validator);
    bool AddClassifyResults(const CValidationInput& input, const CClassifyValidator& validator);
    bool AddFluidicsResults(const CValidationInput& input, const CFluidicsValidator& validator);
    // Starts a run: writes its row under the first whole second from `earliest` on that no
    // stored run has, taking the key and writing the row in one transaction, and returns
    // that date-time, the run's key. The results added afterwards share the row. In CFR mode
    // the run is made for the signed-in actor only, and a control number past its expiration
    // date needs a reason (expiredControlReason, else the actor's; Refused without one),
    // recorded in the same transaction (kxv::store::RecordExpiredControl).
    COleDateTime StartValidationRun(
        const CValidationInput& input, const COleDateTime& earliest,
        const std::optional<std::string>& expiredControlReason = std::nullopt);
    // The stored date-time of the run whose key is `key` (to the second), or of the newest
    // run; false when there is none.
    bool FindRunKey(const COleDateTime& key, COleDateTime& stored) const;
    bool FindLatestRun(COleDateTime& stored) const;

    // One stored run, judged again by the specification it names (the high set for a run at
    // the high RP1 target, else the low set). Without such a run every output stays as it
    // was; a procedure without a result leaves its output as it was.
    void GetValidationResults(const COleDateTime& dateTime,
                              std::unique_ptr<CValidationInput>& input,
                              std::unique_ptr<COpticsDisplayResult>& optics,
                              std::unique_ptr<CReporterDisplayResult>& reporter,
                              std::unique_ptr<CClassifyDisplayResult>& classify,
                              std::unique_ptr<CFluidicsDisplayResult>& fluidics) const;
    // Every stored result of one procedure, oldest run first.
    void GetOpticalResults(std::vector<COpticsDisplayResult>& results) const;
    void GetReporterResults(std::vector<CReporterDisplayResult>& results) const;
    void GetClassifyResults(std::vector<CClassifyDisplayResult>& results) const;
    void GetFluidicsResults(std::vector<CFluidicsDisplayResult>& results) const;
    // The stored results of one run, judged again; a procedure without a result is null.
    struct RunResults {
        const CValidationInput* input;
        const COpticsDisplayResult* optics;
        const CReporterDisplayResult* reporter;
        const CClassifyDisplayResult* classify;
        const CFluidicsDisplayResult* fluidics;
    };
    // Visits every run the filter takes, oldest first, with its results. The runs are read a
    // page at a time, so the memory used does not grow with the number of runs.
    void ForEachRunResults(const kxv::store::RunFilter& filter,
                           const std::function<void(const RunResults&)>& visit) const;

    // A QC trend: the values of one metric over the runs a filter takes.
    struct TrendQuery {
        const kxv::trend::Metric* metric = nullptr;
        // Without a control number or target, those of the newest run the filter takes.
        kxv::store::RunFilter filter;
        long last = 0;  // only the newest `last` points, when > 0
        kxv::trend::BaselineChoice baseline;
    };
    // The judged series; false, series untouched, when no stored run fits the query.
    // kxv::trend::TrendError when its baseline cannot be made.
    bool GetTrendSeries(const TrendQuery& query, kxv::trend::Series& series) const;

    // Where a report of a stored run goes besides the report folder: an exact path for the
    // workbook (a file there is replaced only with replace), and a path to keep the printed
    // PDF at (sent to the printer or not).
    struct ReportOutput {
        CString path;
        bool replace = false;
        CString pdfPath;
        bool sendToPrinter = true;
    };
    // Writes the report of a stored run from the program folder's templates, and shows it,
    // prints it or both; false when nothing was made. Runs stored in UTC use the current
    // template, older runs the one of their time.
    bool GenerateReport(const COleDateTime& dateTime, bool show, bool print) const;
    bool GenerateReport(const COleDateTime& dateTime, bool show, bool print,
                        const ReportOutput& output) const;
    // The file's own operations, each recorded in its audit trail (which a database made
    // before it starts here). database must be the open validation database at path, open for
    // writing. BackupTo records database.backup in the database and in the copy; a failure
    // leaves neither the copy nor the entry. ChangePassword records database.rekey in the file
    // under its new password (keyKind says what the new key is, "password" or "key file").
    // Both are changes by actor, who needs RecordChange authority, checked in the change.
    static void BackupTo(CKXDatabase& database, const kxv::accounts::Actor& actor,
                         const CString& path, const CString& file);
    static void ChangePassword(CKXDatabase& database, const kxv::accounts::Actor& actor,
                               const CString& path, const CString& newPassword,
                               const CString& oldPassword, const CString& keyKind);

    // Whether a specification's reporter sensitivity is a measurement of its own: only
    // "Spec 3.0"'s, exactly so written.
    static bool IsSensitivityValidMeasurement(const CString& specification);

    // The open database, for the records of our own beside the stores (accounts,
    // signatures); opened for reading only when the manager is.
    CKXDatabase& GetDatabase() const;

private:
    void SetDatabasePassword();
    // Checks an existing file before anything is written to it; a validation database
    // without a password gets one when protect allows, else fails.
    void CheckExistingFile(const CString& path, bool protect);
    // Throws unless database is a validation database (an older layout only where protect
    // lets it be upgraded): the integer 0 for a foreign file, else KXV_E_UPGRADE_NEEDED.
    static void CheckKind(CKXDatabase& database, const CString& path, bool protect);
    // Opens an existing file as the working connection, checked as CheckExistingFile checks it.
    void OpenExistingFile(const CString& path, bool openMode, bool protect);
    void BuildStores();
    // Runs work in one write transaction, after the actor's authority is checked in it.
    void Change(kxv::accounts::Authority needed, const std::function<void()>& work);

    // The stores refer to the database, so it is declared first and destroyed last.
    std::unique_ptr<CKXDatabase> m_database;
    std::unique_ptr<CKXSpecificationsHandler> m_specsHandler;
    std::unique_ptr<CControlNumbersHandler> m_controlNumbersHandler;
    std::unique_ptr<CValidationResultsHandler> m_resultsHandler;
    kxv::accounts::Actor m_actor;
};
