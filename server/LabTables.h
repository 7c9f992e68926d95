// The validation database's tables as the lab server keeps them: the same columns, each row
// tagged with the instrument (its serial number) it came from.
#pragma once

#include <string>
#include <vector>

namespace kxv::server {

// How a column is held. Dates are OLE dates, stored as numbers on both sides.
enum class Kind { Text, Long, Double };

struct Column {
    std::string name;
    Kind kind;
};

struct LabTable {
    std::string local;  // the table in the validation database
    std::string lab;    // the table in the lab schema
    std::vector<Column> columns;
    // The columns that identify a row of one instrument. Empty: the whole row does, and a
    // changed row is kept beside its earlier states (a history; the server only ever adds).
    std::vector<std::string> key;
    bool perRun = false;  // keyed by the run's Date_Time and pushed together with its run
    // A NULL text stays NULL (else it is held as an empty text, as the stores read it).
    bool nullTexts = false;
};

// Every table the sync pushes, in the order it pushes them (referenced tables first).
const std::vector<LabTable>& LabTables();
// The signatures of runs: keyed by the instrument's own Seq, pushed after the runs they sign.
// The lab's reads do not copy it (it is not among LabTables).
const LabTable& SignatureTable();
// The table named lab (case as in LabTables); throws std::logic_error for another name.
const LabTable& LabTableNamed(const std::string& lab);

// A double as text for the server that reads back to the same double.
std::string NumberText(double value);

// The schema that holds the lab's tables.
constexpr const char* kLabSchema = "kxvlab";

}  // namespace kxv::server
