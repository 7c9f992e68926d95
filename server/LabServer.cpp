// Connecting to the lab server and setting up its schema: every table the sync fills, the
// version the schema is at, and the two roles with exactly the rights they need.
#include "server/LabServer.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <pqxx/pqxx>
#include <regex>

#include "platform/utility/Settings.h"
#include "server/LabTables.h"

namespace kxv::server {

namespace {

// Maps a column kind to its PostgreSQL type. Double, and any kind value the switch does not list,
// falls out to "double precision", so the function always returns a type.
std::string Type(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "text";
        case Kind::Long:
            return "bigint";
        case Kind::Double:
            break;
    }
    return "double precision";
}

std::string Qualified(const std::string& table) {
    return std::string(kLabSchema) + "." + table;
}

// Joins names with ", ". An empty list gives "", and {"Instrument", "Seq"} gives "Instrument,
// Seq".
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The signatures of runs (version 2), each row as the instrument holds it, with the hash of
// the run's rows it was given for: a reader judges it against the run's rows here.
std::vector<std::string> SignaturesMigration() {
    // Builds one table like the version 1 tables: Instrument first, then the columns of
    // SignatureTable. The foreign key ties each signature to an existing run, so a signature can
    // only be inserted after its run row.
    const LabTable& table = SignatureTable();
    std::string sql = "create table " + Qualified(table.lab) +
                      "(Instrument text not null references " + Qualified("Instruments") +
                      "(SerialNumber)";
    for (const Column& column : table.columns) {
        sql += ", " + column.name + " " + Type(column.kind);
    }
    // The key puts Instrument in front of the table's own key. For example, a table key {"X"}
    // gives primary key (Instrument, X), so the same key may recur on different instruments.
    std::vector<std::string> key = {"Instrument"};
    key.insert(key.end(), table.key.begin(), table.key.end());
    sql += ", primary key (" + Joined(key) +
           "), foreign key (Instrument, Run_Date_Time) references " +
           Qualified("ValidationResults") + "(Instrument, Date_Time))";
    // The two statements run in this order, because the index needs the table to exist.
    return {sql, "create index on " + Qualified(table.lab) + "(Instrument, Run_Date_Time)"};
}

// The statements that bring the schema from version - 1 to version.
std::vector<std::string> Migration(int version) {
    // Init calls this once for each step upward. A version above 3 gets an empty list, so only its
    // number is recorded.
    std::vector<std::string> statements;
    if (version == 2) {
        return SignaturesMigration();
    }
    if (version == 3) {
        // The operating-system user who called the instrument service for an entry: part of
        // the entry's hash where it is not null.
        return {"alter table " + Qualified("AuditEntries") + " add column SystemUser text"};
    }
    if (version != 1) {
        return statements;
    }
    // Instruments comes first because every table built below references it.
    statements.push_back("create table " + Qualified("Instruments") +
                         "(SerialNumber text primary key,"
                         " FirstSync timestamptz not null default now())");
    // Each lab table gets Instrument followed by its columns in the order LabTables lists them.
    // `all` collects the same names for the keyless tables' unique constraint.
    for (const LabTable& table : LabTables()) {
        std::string sql = "create table " + Qualified(table.lab) +
                          "(Instrument text not null references " + Qualified("Instruments") +
                          "(SerialNumber)";
        std::vector<std::string> all = {"Instrument"};
        for (const Column& column : table.columns) {
            sql += ", " + column.name + " " + Type(column.kind);
            all.push_back(column.name);
        }
        // RunTime counts Date_Time as days after the 1899-12-30 base. For example, a Date_Time of
        // 1.5 gives 36 hours after that base.
        if (table.lab == "ValidationResults") {
            // The run's time for people and queries; Date_Time stays the key as stored.
            sql +=
                ", RunTime timestamp generated always as"
                " (timestamp '1899-12-30' + Date_Time * interval '1 day') stored";
        }
        // A keyless table identifies a row by all of its columns. With nulls not distinct, a row
        // repeated with nulls in the same places is refused. Synced records when each state
        // arrived, and readers pick the latest state by it.
        if (table.key.empty()) {
            sql += ", Synced timestamptz not null default now(), unique nulls not distinct (" +
                   Joined(all) + ")";
        } else {
            std::vector<std::string> key = {"Instrument"};
            key.insert(key.end(), table.key.begin(), table.key.end());
            sql += ", primary key (" + Joined(key) + ")";
        }
        // Each per-run table references its run in ValidationResults, so a run must be synced
        // before its rows.
        if (table.perRun && table.lab != "ValidationResults") {
            sql += ", foreign key (Instrument, Date_Time) references " +
                   Qualified("ValidationResults") + "(Instrument, Date_Time)";
        }
        statements.push_back(sql + ")");
    }
    // This index serves queries that select runs by RunTime rather than by the raw Date_Time.
    statements.push_back("create index on " + Qualified("ValidationResults") + "(RunTime)");
    // Each instrument's audit trail, entry by entry, with the hash each one follows. The
    // instrument checks its chain before it pushes; the server takes an entry only where it
    // continues the chain it holds for that instrument: no fork, no gap.
    statements.push_back("create table " + Qualified("AuditEntries") +
                         "(Instrument text not null references " + Qualified("Instruments") +
                         "(SerialNumber), Seq bigint not null, Date_Time text not null,"
                         " UserName text, Action text not null, Object text, OldValue text,"
                         " NewValue text, Reason text, Hash text not null,"
                         " PrevHash text not null, primary key (Instrument, Seq))");
    // The trigger accepts the first entry only with Seq 1 and an empty PrevHash. Any later entry
    // needs the last Seq plus one and the last Hash. For example, after Seq 7 with Hash h, only
    // Seq 8 with PrevHash h is accepted. Errcode KX001 lets a caller tell this refusal apart from
    // other errors.
    statements.push_back(
        "create function " + Qualified("ContinuesChain") +
        "() returns trigger language plpgsql as $$\n"
        "declare lastSeq bigint; lastHash text;\n"
        "begin\n"
        "  select Seq, Hash into lastSeq, lastHash from " +
        Qualified("AuditEntries") +
        "    where Instrument = new.Instrument order by Seq desc limit 1;\n"
        "  if (lastSeq is null and (new.Seq <> 1 or new.PrevHash <> ''))\n"
        "     or (lastSeq is not null\n"
        "         and (new.Seq <> lastSeq + 1 or new.PrevHash <> lastHash)) then\n"
        "    raise exception 'audit entry % of % does not continue the chain the server holds "
        "(up to entry %): a fork or a gap', new.Seq, new.Instrument, coalesce(lastSeq, 0)\n"
        "      using errcode = 'KX001';\n"
        "  end if;\n"
        "  return new;\n"
        "end $$");
    statements.push_back("create trigger ContinuesChain before insert on " +
                         Qualified("AuditEntries") + " for each row execute function " +
                         Qualified("ContinuesChain") + "()");
    return statements;
}

// Role names must look like plain lower-case identifiers of at most 63 characters. This is checked
// before any statement runs, even though they are also quoted with quote_name later.
void CheckRoleName(const std::string& name) {
    static const std::regex valid("[a-z_][a-z0-9_]{0,62}");
    if (!std::regex_match(name, valid)) {
        throw ServerUsageError("a role name is lower-case letters, digits and _ (at most 63): " +
                               name);
    }
}

// to_regclass yields null instead of an error for a missing table, so a server without the schema
// reads as version 0. An empty SchemaVersion table also gives 0 through coalesce.
int SchemaVersion(pqxx::transaction_base& tx) {
    const pqxx::result exists =
        tx.exec_params("select to_regclass($1) is not null", Qualified("SchemaVersion"));
    if (!exists[0][0].as<bool>()) {
        return 0;
    }
    return tx.exec("select coalesce(max(Version), 0) from " + Qualified("SchemaVersion"))[0][0]
        .as<int>();
}

}  // namespace

// Any run of spaces, tabs and line breaks becomes one space, and leading and trailing runs are
// dropped. For example, "a\n  b\n" gives "a b".
std::string OneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line;
}

// The option wins over the KXV_SERVER setting. The text is only parsed here to check it, and it is
// returned unchanged.
std::string ServerConnectionString(const std::string& option) {
    std::string text = option;
    if (text.empty()) {
        text = GetSetting("KXV_SERVER").str();
    }
    if (text.empty()) {
        throw ServerUsageError("no lab server: give --server or set KXV_SERVER");
    }
    char* error = nullptr;
    // On failure, error may be null when memory ran out. It is freed with PQfreemem before
    // throwing.
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    if (options == nullptr) {
        const std::string reason = error != nullptr ? OneLine(error) : "out of memory";
        PQfreemem(error);
        throw ServerUsageError("not a server connection string: " + reason);
    }
    // Every key that holds a secret (password, sslpassword, and any such key libpq adds): given
    // on the command line, it would show in the process list.
    std::string secretKey;
    // The parsed array holds every keyword libpq knows, with val null or empty when not given, and
    // ends at a null keyword. The loop stops at the first secret that has a value.
    for (const PQconninfoOption* o = options; o->keyword != nullptr && secretKey.empty(); ++o) {
        const std::string keyword = o->keyword;
        const bool secret = keyword.find("password") != std::string::npos ||
                            keyword.find("secret") != std::string::npos;
        if (secret && o->val != nullptr && *o->val != '\0') {
            secretKey = keyword;
        }
    }
    // The options are freed before any throw so they are not leaked.
    PQconninfoFree(options);
    if (!secretKey.empty()) {
        throw ServerUsageError("the server connection string carries a password (" + secretKey +
                               "=...); give none there: the login password belongs in the password "
                               "file (~/.pgpass) or PGPASSWORD");
    }
    return text;
}

LabServer::LabServer(const std::string& connection) {
    // An unreachable host fails within seconds, unless the caller asks for another limit.
    setenv("PGCONNECT_TIMEOUT", "10", 0);
    try {
        m_connection = std::make_unique<pqxx::connection>(connection);
    } catch (const std::exception& e) {
        throw ServerError("cannot reach the lab server: " + OneLine(e.what()));
    }
}

LabServer::~LabServer() = default;

// Role names and the requested version are checked before the transaction starts. Every migration
// step, role and grant then runs in one transaction, so a failure leaves the server as it was.
// Init returns the version found before this call.
int LabServer::Init(const Roles& roles, int upTo) {
    if (upTo < 1 || upTo > kLabSchemaVersion) {
        throw std::logic_error("no lab schema version " + std::to_string(upTo));
    }
    CheckRoleName(roles.sync);
    CheckRoleName(roles.review);
    try {
        pqxx::work tx(*m_connection);
        // Two inits at once would both find the schema missing; one waits for the other.
        tx.exec("select pg_advisory_xact_lock(4857120231)");
        tx.exec(std::string("create schema if not exists ") + kLabSchema);
        tx.exec("create table if not exists " + Qualified("SchemaVersion") +
                "(Version integer primary key, Applied timestamptz not null default now())");
        // A schema newer than this program is refused. When before is already at or above upTo, no
        // step runs, but roles and grants are still set.
        const int before = SchemaVersion(tx);
        if (before > kLabSchemaVersion) {
            throw ServerError("the lab schema is at version " + std::to_string(before) +
                              ", newer than this program's " + std::to_string(kLabSchemaVersion));
        }
        for (int version = before + 1; version <= upTo; ++version) {
            for (const std::string& statement : Migration(version)) {
                tx.exec(statement);
            }
            // Each step records its own row, so max(Version) in SchemaVersion gives the current
            // level.
            tx.exec_params("insert into " + Qualified("SchemaVersion") + "(Version) values ($1)",
                           version);
        }
        // Only missing roles are created. An existing role keeps its attributes and password.
        for (const std::string& role : {roles.sync, roles.review}) {
            if (tx.exec_params("select 1 from pg_roles where rolname = $1", role).empty()) {
                tx.exec("create role " + tx.quote_name(role) + " login");
            }
        }
        const std::string sync = tx.quote_name(roles.sync);
        const std::string review = tx.quote_name(roles.review);
        const std::string database =
            tx.quote_name(tx.exec("select current_database()")[0][0].as<std::string>());
        const std::string all = std::string(" on all tables in schema ") + kLabSchema;
        // Grants are set anew each time, so a right given by hand in between is taken back.
        tx.exec("grant connect on database " + database + " to " + sync + ", " + review);
        tx.exec(std::string("grant usage on schema ") + kLabSchema + " to " + sync + ", " + review);
        // "All tables in schema" covers only the tables that exist now, which is another reason to
        // run this after migrating. The sync role may read and insert everywhere except into
        // SchemaVersion, and the review role may only read.
        tx.exec("revoke all" + all + " from " + sync + ", " + review);
        tx.exec("grant select, insert" + all + " to " + sync);
        tx.exec("revoke insert on " + Qualified("SchemaVersion") + " from " + sync);
        tx.exec("grant select" + all + " to " + review);
        // A ServerError thrown above is not caught here. It leaves the scope unconverted, and the
        // uncommitted transaction is rolled back.
        tx.commit();
        return before;
    } catch (const pqxx::sql_error& e) {
        throw ServerError("the lab server refused the set-up: " + OneLine(e.what()));
    } catch (const pqxx::broken_connection& e) {
        throw ServerError("lost the lab server: " + OneLine(e.what()));
    }
}

// The version must match exactly. Only an older schema gets the advice to run init, since init
// refuses a newer one.
void LabServer::RequireSchema() {
    try {
        pqxx::read_transaction tx(*m_connection);
        const int version = SchemaVersion(tx);
        if (version == 0) {
            throw ServerError("the lab server has no kxv schema yet: run 'kxv server init' there");
        }
        if (version != kLabSchemaVersion) {
            throw ServerError("the lab schema is at version " + std::to_string(version) +
                              "; this program needs version " + std::to_string(kLabSchemaVersion) +
                              (version < kLabSchemaVersion ? ": run 'kxv server init'" : ""));
        }
    } catch (const pqxx::sql_error& e) {
        throw ServerError("the lab server refused a read: " + OneLine(e.what()));
    }
}

}  // namespace kxv::server
