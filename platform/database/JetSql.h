// Private to the database layer: reads the Jet dialect the stores speak and turns it into
// statements the engine accepts (type names, several columns in one ALTER TABLE, named
// constraints dropped or added by rebuilding the table, "Delete * from").
#pragma once

#include <string>
#include <vector>

namespace kxv::db {

struct SqlToken {
    enum Kind { Word, QuotedName, Text, Number, Parameter, Symbol };
    Kind kind;
    size_t begin;  // byte range in the statement
    size_t end;
    std::string value;  // a word as written, a quoted name or text without its quotes
};

std::vector<SqlToken> TokenizeSql(const std::string& sql);

// True when a word token is the keyword, in any letter case.
bool IsKeyword(const SqlToken& token, const char* keyword);

// The statement with every text literal replaced by '?', for error messages.
std::string MaskLiterals(const std::string& sql);

// Double-quoted identifier.
std::string QuoteName(const std::string& name);

// What one Jet command becomes.
struct JetCommand {
    enum Kind { Statements, DropConstraint, AddConstraint };
    Kind kind = Statements;
    std::vector<std::string> statements;  // Statements: run in order, as one unit
    std::string table;                    // the constraint commands: the table name
    std::string constraint;               // its constraint name
    std::string definition;               // AddConstraint: "CONSTRAINT name ..." as written
};

JetCommand TranslateJetCommand(const std::string& sql);

// The CREATE TABLE text of a table rebuilt under newName without the named constraint (a
// table constraint, or a named constraint of a column). Empty when the table has no such
// constraint.
std::string CreateSqlWithoutConstraint(const std::string& createSql, const std::string& newName,
                                       const std::string& constraint);
// The CREATE TABLE text rebuilt under newName with one more table constraint; empty when a
// constraint of that name exists already.
std::string CreateSqlWithConstraint(const std::string& createSql, const std::string& newName,
                                    const std::string& constraint, const std::string& definition);

// A single-table query the data set can update through: "select <*|columns> from <table>
// [where ...] [order by ...]". Empty table when the query has another form.
struct SimpleSelect {
    std::string table;
    std::string rest;  // the text after the table name
    bool ordered = false;
};

SimpleSelect ParseSimpleSelect(const std::string& sql);

}  // namespace kxv::db
