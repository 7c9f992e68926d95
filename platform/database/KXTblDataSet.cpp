// CKXTblDataSet: rows read whole at Open, bound variables filled from the current row, and
// writes that address a row by its rowid.
#include "platform/database/KXTblDataSet.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/database/Engine.h"
#include "platform/database/JetSql.h"

using namespace kxv::db;

namespace {

using Target = std::variant<CString*, long*, double*, COleDateTime*>;

// A caller's variable tied to a column by name. index is set when the binding is made and again by
// every ReadRows. It is -1 while the rows carry no such column, and Fill then leaves the variable
// untouched.
struct Binding {
    std::string column;
    Target target;
    int index = -1;  // of column among the rows' columns, found once per opening
};

// rowid stays 0 for rows of a query that maps to no table. values follows the order of
// Impl::columns.
struct Row {
    long long rowid = 0;
    std::vector<Value> values;
};

// ASCII case is ignored, so a binding to "Name" matches a column "NAME".
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (SameName(names[i], name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Fifteen significant digits: 2.5 gives "2.5" and 1.0/3 gives "0.333333333333333". NULL gives an
// empty text.
std::string TextOf(const Value& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", *real);
        return text;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return {};
}

double NumberOf(const Value& value) {
    if (const auto* integer = std::get_if<long long>(&value)) {
        return static_cast<double>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return std::strtod(text->c_str(), nullptr);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Converts one stored value to the type of the bound variable. A double variable receives NaN for
// NULL. A date variable gets the null date for NULL, parses a text, and takes any number as a day
// count.
void Assign(const Value& value, const Target& target) {
    const bool null = std::holds_alternative<std::monostate>(value);
    if (auto* const* text = std::get_if<CString*>(&target)) {
        **text = CString(TextOf(value));
    } else if (auto* const* integer = std::get_if<long*>(&target)) {
        if (const auto* exact = std::get_if<long long>(&value)) {
            **integer = static_cast<long>(*exact);
        } else {
            // A real or a numeric text is rounded half away from zero, so 2.5 gives 3 and -2.5
            // gives -3. NULL's NaN, and infinities, give 0.
            const double number = NumberOf(value);
            **integer = std::isfinite(number) ? std::lround(number) : 0;
        }
    } else if (auto* const* real = std::get_if<double*>(&target)) {
        **real = NumberOf(value);
    } else if (auto* const* date = std::get_if<COleDateTime*>(&target)) {
        if (null) {
            **date = COleDateTime::Null();
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            (*date)->ParseDateTime(CString(*text));
        } else {
            **date = COleDateTime(NumberOf(value));
        }
    }
}

// Reads the variable at call time, so a write sends what the caller put into the variables after
// the last Fill.
CKXSqlParameter ParameterOf(const Target& target) {
    return std::visit([](auto* variable) { return CKXSqlParameter(*variable); }, target);
}

}  // namespace

// bindings outlive Close and Open; only ResetData clears them. Variables bound before Open are
// therefore filled from the first row that Open reads.
struct CKXTblDataSet::Impl {
    explicit Impl(CKXDatabase& db) : database(db) {}

    CKXDatabase& database;
    std::vector<Binding> bindings;
    bool open = false;
    std::string source;                // as given, for messages
    std::string table;                 // the table rows are written to; empty when read-only
    std::vector<std::string> visible;  // the columns the source names
    std::vector<std::string> columns;  // the columns each row carries
    // A snapshot taken at Open. Writes through this set append or refresh entries, but changes
    // made elsewhere show only after the next Open.
    std::vector<Row> rows;
    // Equals rows.size() once past the last row, which is what IsEndOfFile tests.
    size_t position = 0;

    void RequireOpen(const char* operation) const {
        if (!open) {
            ThrowError(E_FAIL, std::string(operation) + ": the data set is not open");
        }
    }

    // Writes need a table and every bound column present in it, because INSERT and UPDATE name
    // each binding. A binding to a column that only the query's select list produced fails here,
    // not in the engine.
    void RequireTable(const char* operation) const {
        RequireOpen(operation);
        if (table.empty()) {
            ThrowError(E_FAIL, std::string(operation) +
                                   ": the rows of this query cannot be "
                                   "written [" +
                                   MaskLiterals(source) + "]");
        }
        for (const Binding& binding : bindings) {
            if (IndexOf(columns, binding.column) < 0) {
                ThrowError(DB_E_BADCOLUMNID, std::string(operation) + ": table " + table +
                                                 " has no column " + binding.column);
            }
        }
    }

    // With no current row (empty set or past the end) or an absent column, the variable keeps its
    // previous value. After MoveNext past the last row, the variables still hold the last row's
    // values.
    void Fill(const Binding& binding) const {
        if (position >= rows.size() || binding.index < 0) {
            return;
        }
        Assign(rows[position].values[static_cast<size_t>(binding.index)], binding.target);
    }

    void Refresh() const {
        for (const Binding& binding : bindings) {
            Fill(binding);
        }
    }

    // Binding a column again, in any case, retargets the existing entry, so INSERT never names a
    // column twice. The new variable is filled at once when a row is current.
    void Bind(const CString& column, Target target) {
        for (Binding& binding : bindings) {
            if (SameName(binding.column, column.str())) {
                binding.target = target;
                Fill(binding);
                return;
            }
        }
        bindings.push_back({column.str(), target, IndexOf(columns, column.str())});
        Fill(bindings.back());
    }

    // Reads every row of a statement whose first column is the rowid when updatable.
    void ReadRows(Statement& statement, bool withRowid) {
        // Skipping the rowid column that the updatable statements put first makes columns and each
        // row's values line up with the table's own columns.
        const int first = withRowid ? 1 : 0;
        columns.clear();
        const int count = statement.ColumnCount();
        for (int i = first; i < count; ++i) {
            columns.push_back(statement.ColumnName(i));
        }
        // The column set changes with each Open, so every cached index is looked up anew.
        for (Binding& binding : bindings) {
            binding.index = IndexOf(columns, binding.column);
        }
        while (statement.Step()) {
            Row row;
            if (withRowid) {
                row.rowid = std::get<long long>(statement.ColumnValue(0));
            }
            row.values.reserve(static_cast<size_t>(count - first));
            for (int i = first; i < count; ++i) {
                row.values.push_back(statement.ColumnValue(i));
            }
            rows.push_back(std::move(row));
        }
    }

    // The row as stored now; false when it is gone.
    bool ReadRow(sqlite3* db, long long rowid, Row& row) const {
        // Reads the row back after a write, so the cache holds the stored form, including defaults
        // and the engine's type conversions, not the bound values.
        Statement statement(db, "SELECT rowid, * FROM " + QuoteName(table) + " WHERE rowid=?");
        statement.Bind({static_cast<long>(rowid)});
        if (!statement.Step()) {
            return false;
        }
        row.rowid = rowid;
        row.values.clear();
        for (int i = 1; i < statement.ColumnCount(); ++i) {
            row.values.push_back(statement.ColumnValue(i));
        }
        return true;
    }

    // One parameter per binding in binding order, matching the column list and the '?' marks that
    // the writes build in the same loop.
    KXSqlParameters BoundValues() const {
        KXSqlParameters values;
        for (const Binding& binding : bindings) {
            values.push_back(ParameterOf(binding.target));
        }
        return values;
    }
};

CKXTblDataSet::CKXTblDataSet(CKXDatabase& database) : m_impl(std::make_unique<Impl>(database)) {}

CKXTblDataSet::~CKXTblDataSet() = default;

// Only forgets the bindings; the rows stay open and the variables keep their last values.
void CKXTblDataSet::ResetData() {
    m_impl->bindings.clear();
}

void CKXTblDataSet::BindStringData(const CString& column, CString& value) {
    m_impl->Bind(column, &value);
}

void CKXTblDataSet::BindLongData(const CString& column, long& value) {
    m_impl->Bind(column, &value);
}

void CKXTblDataSet::BindDoubleData(const CString& column, double& value) {
    m_impl->Bind(column, &value);
}

void CKXTblDataSet::BindDateTime(const CString& column, COleDateTime& value) {
    m_impl->Bind(column, &value);
}

// A bare table name opens the whole table, writable and in rowid order. Any other source is
// prepared as written first. When ParseSimpleSelect finds one table, the rows are fetched again as
// SELECT rowid, * from that table plus the rest of the source, so writes can address rows by
// rowid. Otherwise the query's own rows are read and the set stays read-only.
void CKXTblDataSet::Open(const CString& source, const KXSqlParameters& parameters) {
    // Closing first means a throw anywhere below leaves the set closed, with open false, never
    // showing the old rows as current.
    Close();
    Impl& impl = *m_impl;
    sqlite3* db = impl.database.Connection();
    impl.source = source.str();
    const auto tokens = TokenizeSql(impl.source);
    const bool tableName = tokens.size() == 1 && (tokens[0].kind == SqlToken::Word ||
                                                  tokens[0].kind == SqlToken::QuotedName);
    if (tableName) {
        // The table-wide SELECT has no '?' to take parameters.
        if (!parameters.empty()) {
            ThrowError(E_INVALIDARG, "A table is opened without parameters: " + impl.source);
        }
        impl.table = tokens[0].value;
        Statement statement(db,
                            "SELECT rowid, * FROM " + QuoteName(impl.table) + " ORDER BY rowid");
        impl.ReadRows(statement, true);
        impl.visible = impl.columns;
    } else {
        // The query as written checks itself and names the visible columns.
        Statement query(db, impl.source);
        query.Bind(parameters);
        // visible comes from the query as written, even when the rows read below carry every
        // column of the table.
        for (int i = 0; i < query.ColumnCount(); ++i) {
            impl.visible.push_back(query.ColumnName(i));
        }
        const SimpleSelect select = ParseSimpleSelect(impl.source);
        if (select.table.empty()) {
            impl.ReadRows(query, false);
        } else {
            impl.table = select.table;
            Statement rows(db, "SELECT rowid, * FROM " + QuoteName(select.table) +
                                   (select.rest.empty() ? "" : " " + select.rest) +
                                   (select.ordered ? "" : " ORDER BY rowid"));
            // The same parameters are bound to the rewritten statement, which relies on its '?'
            // marks being those of the source in number and order.
            rows.Bind(parameters);
            impl.ReadRows(rows, true);
        }
    }
    impl.open = true;
    impl.position = 0;
    // Fills every bound variable from the first row, if any.
    impl.Refresh();
}

// Bindings are kept, so the same variables serve the next Open.
void CKXTblDataSet::Close() {
    Impl& impl = *m_impl;
    impl.open = false;
    impl.table.clear();
    impl.visible.clear();
    impl.columns.clear();
    impl.rows.clear();
    impl.position = 0;
}

void CKXTblDataSet::MoveFirst() {
    m_impl->RequireOpen("MoveFirst");
    m_impl->position = 0;
    m_impl->Refresh();
}

void CKXTblDataSet::MoveNext() {
    m_impl->RequireOpen("MoveNext");
    // Moving from the last row is allowed and lands past the end. Moving again from there throws.
    if (IsEndOfFile()) {
        ThrowError(E_FAIL, "MoveNext: there is no row after the last one");
    }
    ++m_impl->position;
    m_impl->Refresh();
}

void CKXTblDataSet::MoveLast() {
    m_impl->RequireOpen("MoveLast");
    // On an empty set, 0 already equals rows.size(), so MoveLast lands at end of file and fills
    // nothing.
    m_impl->position = m_impl->rows.empty() ? 0 : m_impl->rows.size() - 1;
    m_impl->Refresh();
}

bool CKXTblDataSet::IsEndOfFile() const {
    return !m_impl->open || m_impl->position >= m_impl->rows.size();
}

// Tests emptiness, not position: after MoveNext past the last row it still returns false.
bool CKXTblDataSet::IsBeforeFile() const {
    return !m_impl->open || m_impl->rows.empty();
}

// Inserts the bound variables' values, or DEFAULT VALUES when nothing is bound. The new row is
// then read back, appended and made current, which refills the variables with what was stored.
// Returns true; failures throw.
bool CKXTblDataSet::AddNewRecord() {
    Impl& impl = *m_impl;
    impl.RequireTable("AddNewRecord");
    sqlite3* db = impl.database.Connection();
    std::string names;
    std::string marks;
    for (const Binding& binding : impl.bindings) {
        names += (names.empty() ? "" : ",") + QuoteName(binding.column);
        marks += marks.empty() ? "?" : ",?";
    }
    Statement insert(
        db, "INSERT INTO " + QuoteName(impl.table) +
                (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")"));
    insert.Bind(impl.BoundValues());
    insert.Run();
    Row row;
    // last_insert_rowid is the rowid of the connection's most recent insert. When the read-back
    // finds no row, the insert still stands and the position does not move.
    if (impl.ReadRow(db, sqlite3_last_insert_rowid(db), row)) {
        impl.rows.push_back(std::move(row));
        impl.position = impl.rows.size() - 1;
        impl.Refresh();
    }
    return true;
}

bool CKXTblDataSet::UpdateCurrentRecord() {
    Impl& impl = *m_impl;
    impl.RequireTable("UpdateCurrentRecord");
    if (IsEndOfFile()) {
        ThrowError(E_FAIL, "UpdateCurrentRecord: there is no current row");
    }
    // An UPDATE with an empty SET list would not be valid SQL, so there is nothing to run.
    if (impl.bindings.empty()) {
        return true;
    }
    sqlite3* db = impl.database.Connection();
    std::string assignments;
    for (const Binding& binding : impl.bindings) {
        assignments += (assignments.empty() ? "" : ",") + QuoteName(binding.column) + "=?";
    }
    Row& current = impl.rows[impl.position];
    KXSqlParameters values = impl.BoundValues();
    values.emplace_back(static_cast<long>(current.rowid));
    Statement update(db,
                     "UPDATE " + QuoteName(impl.table) + " SET " + assignments + " WHERE rowid=?");
    update.Bind(values);
    update.Run();
    // No changed row means the rowid is gone (deleted after Open); the cached row is left as it
    // was.
    if (sqlite3_changes(db) == 0) {
        return false;
    }
    // Only the cached row is refreshed; the bound variables keep what the caller wrote until the
    // next move.
    impl.ReadRow(db, current.rowid, current);
    return true;
}

bool CKXTblDataSet::IsColumnExists(const CString& column) const {
    m_impl->RequireOpen("IsColumnExists");
    // Looks in visible, not columns: a table column that the query did not select reports false,
    // even though writes to it would succeed.
    return IndexOf(m_impl->visible, column.str()) >= 0;
}
