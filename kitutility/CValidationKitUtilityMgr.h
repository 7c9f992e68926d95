// CValidationKitUtilityMgr: the entry of the validation kit utility. Opens a control kit
// database, checks its passwords, and takes control numbers from draft to final; lists and
// shows the specifications, and makes the product insert and all-control-numbers reports.
// Results of the changing operations: 0 refused, 1 done, 2 row missing or changed meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "kitutility/CVKUControlNumberData.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"

class CKXSpecificationsHandler;
class CVKUControlNumberTbl;
class CVKUGeneralInfoTbl;
namespace kxv::kit {
class KitSigningKey;
}

class CValidationKitUtilityMgr {
public:
    enum eVKUEditResult { eEditRefused = 0, eEditDone = 1, eEditChangedOrMissing = 2 };
    enum eVKUDeleteResult { eDeleteRefused = 0, eDeleteDone = 1, eDeleteChangedOrMissing = 2 };
    enum eVKUFinalizeResult {
        eFinalizeRefused = 0,
        eFinalizeDone = 1,
        eFinalizeChangedOrMissing = 2
    };

    // Opens the file with the kit database password (setting KXV_KIT_DB_PASSWORD) and checks
    // its identity. A wrong file or password throws _com_error; a database whose identity is
    // not "VKU-100" throws the integer 0. Creates the specification tables when missing.
    // Changes through it, the set-up's included, are who's (default: the system user).
    CValidationKitUtilityMgr(const CString& path, bool openMode,
                             const CKXDatabase::Operator& who = {});
    // Opens the file for reading only: nothing is set up or written, also where the file cannot
    // be written. Failures as above; the operations that write fail with STG_E_ACCESSDENIED.
    struct ReadOnly {};
    CValidationKitUtilityMgr(const CString& path, ReadOnly);
    // Copies share the database and its tables; the last one closes the file.
    CValidationKitUtilityMgr(const CValidationKitUtilityMgr&) = default;
    CValidationKitUtilityMgr& operator=(const CValidationKitUtilityMgr&) = default;
    virtual ~CValidationKitUtilityMgr();

    static bool IsADOExistsOnThisMachine();
    static void GetControlKitDataDBName(CString& name);         // "KaxonValidationData.mdb"
    static void GetInstallControlNumbersDBName(CString& name);  // "KXValidationData.mdb"

    // "major.minor.build" as "%d.%d.%.3d".
    CString GetDatabaseVersion() const;
    bool IsValidDatabase() const;

    // Each reads the stored passwords afresh. Add, edit and delete accept either password;
    // finalize only the finalize password. These only answer; the changing operations below
    // count wrong passwords, and while the kit database waits after them they throw
    // kxv::kit::KitPasswordsLocked, nothing written.
    bool IsAddPasswordOK(const CString& password) const;
    bool IsEditPasswordOK(const CString& password) const;
    bool IsDeletePasswordOK(const CString& password) const;
    bool IsFinalizePasswordOK(const CString& password) const;

    bool IsControlNumberAlreadyExists(const CString& controlNumber) const;
    // 0 no such control number, 1 draft, 2 final (any other stored status: 0).
    long GetControlNumberStatus(const CString& controlNumber) const;
    bool GetControlNumberData(const CString& controlNumber, CVKUControlNumberData& data) const;
    bool IsControlNumberDataAlreadyExists(const CVKUControlNumberData& data) const;
    // Emptied, then every control number, newest control number date first.
    void GetAllControlNumbersData(std::vector<CVKUControlNumberData>& list) const;
    // Emptied, then the final ones in table order.
    void GetFinalizedControlNumberList(std::vector<CVKUControlNumberData>& list) const;
    bool IsAnyDraftControlNumberExistsInDB() const;

    // Adds a draft of a built-in specification (names compared exactly). False, nothing
    // written, for a wrong password, a final record or another specification name. Does not
    // look for an existing row of that control number: callers ask first.
    bool AddControlNumberData(const CVKUControlNumberData& data, const CString& password);
    // stored: the caller's copy of the row as read; the row must still equal it. A final row
    // is edited and deleted only with the finalize password (else refused); an edited final
    // row becomes a draft without its signature, to be finalized anew. An edit never makes a
    // draft final (refused).
    eVKUEditResult EditControlNumberData(const CVKUControlNumberData& stored,
                                         const CVKUControlNumberData& changed,
                                         const CString& password);
    eVKUDeleteResult DeleteControlNumberData(const CVKUControlNumberData& stored,
                                             const CString& password);
    // Writes changed as final (changed's status is set too) and raises the database version:
    // the build by one, or after build 999 the minor number, with build 1. The record is left
    // unsigned; an instrument takes only signed ones.
    eVKUFinalizeResult FinalizeControlNumberData(const CVKUControlNumberData& stored,
                                                 CVKUControlNumberData& changed,
                                                 const CString& password);
    // The same, and stores the final record's signature by key, all in one transaction: it
    // covers the record's next version in this kit database, the time and the key's id.
    eVKUFinalizeResult FinalizeControlNumberData(const CVKUControlNumberData& stored,
                                                 CVKUControlNumberData& changed,
                                                 const CString& password,
                                                 const kxv::kit::KitSigningKey& key);

    // Appends "RevE" ... "Spec 3.0" (newest first) without emptying the list.
    void GetSpecNameList(std::vector<CString>& names) const;
    // Emptied, then every built-in name but the newest.
    void GetNotSupportedSpecsNameList(std::vector<CString>& names) const;
    void GetFirstReleasedSpecName(CString& name) const;
    void GetSecondReleasedSpecName(CString& name) const;
    // The named specification as stored in this database; the caller sets both pointers to
    // null first and owns what it receives. False when the store cannot be opened or has no
    // such specification.
    bool GetSpecifications(const CString& name, CValidationSpecSet*& low,
                           CValidationSpecSet*& high);
    void FreeSpecification(CValidationLowSpecSet*& set) const;
    void FreeSpecification(CValidationHighSpecSet*& set) const;
    // Shows a built-in specification in the specifications sheet; other names show nothing.
    void ShowSpecs(const CString& name);

    // The reports, saved into the report folder and shown. The three flags are not used: both
    // always show, never print, and speak to the operator.
    bool GenerateControlNumberProductInsertReport(const CString& folder,
                                                  const CString& templateName,
                                                  const CString& controlNumber, bool show,
                                                  bool print, bool quiet);
    bool GenerateAllControlNumbersReport(const CString& folder, const CString& templateName,
                                         bool show, bool print, bool quiet);

    // The same reports written where the caller says: the workbook at path, and/or the
    // report sheet as a PDF at pdfPath (never sent to the printer). With neither, the
    // workbook is saved into the report folder as above.
    struct ReportOutput {
        CString path;
        CString pdfPath;
    };
    bool GenerateControlNumberProductInsertReport(const CString& folder,
                                                  const CString& templateName,
                                                  const CString& controlNumber,
                                                  const ReportOutput& output);
    bool GenerateAllControlNumbersReport(const CString& folder, const CString& templateName,
                                         const ReportOutput& output);

private:
    bool IsPasswordForChanges(const CString& password) const;
    // Whether password may change the row of stored as it is now: 2 no such row or it differs
    // from stored, 0 refused, 1 allowed.
    int MayChange(const CVKUControlNumberData& stored, const CString& password, bool& wasFinal);
    // Checks a password under the wait after wrong ones (KitPasswordsLocked while it lasts):
    // one for changes, or the finalize password.
    bool CheckPassword(const CString& password, bool finalize);
    eVKUFinalizeResult Finalize(const CVKUControlNumberData& stored, CVKUControlNumberData& changed,
                                const CString& password, const kxv::kit::KitSigningKey* key);
    // Null when the specification store cannot be made on this database.
    std::unique_ptr<CKXSpecificationsHandler> CreateSpecHandler() const;

    std::shared_ptr<CKXDatabase> m_database;
    std::shared_ptr<CVKUGeneralInfoTbl> m_generalInfo;
    std::shared_ptr<CVKUControlNumberTbl> m_controlNumbers;
};
