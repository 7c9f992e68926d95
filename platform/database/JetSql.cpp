// Jet dialect reader: a small tokenizer and the few rewrites the engine needs.
// Rewrites work on token positions, so everything they do not touch stays as written.
#include "platform/database/JetSql.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace kxv::db {
namespace {

// Bytes from 0x80 up count as word characters, so a UTF-8 name stays one Word token.
bool IsWordStart(unsigned char ch) {
    return std::isalpha(ch) || ch == '_' || ch >= 0x80;
}
bool IsWordChar(unsigned char ch) {
    // '$' may continue a word but not start one; at the start it opens a Parameter token.
    return std::isalnum(ch) || ch == '_' || ch == '$' || ch >= 0x80;
}

// Reads a quoted run that ends at close, where a doubled close stands for itself.
size_t ReadQuoted(const std::string& sql, size_t pos, char close, std::string& value) {
    // pos is on the opening quote. The result is the position just after the closing one, or
    // sql.size() when the run is unterminated; for example 'it''s' yields value it's. A ']' is
    // never doubled, so the first ']' ends a bracketed name.
    ++pos;
    while (pos < sql.size()) {
        if (sql[pos] == close) {
            if (close != ']' && pos + 1 < sql.size() && sql[pos + 1] == close) {
                value += close;
                pos += 2;
                continue;
            }
            return pos + 1;
        }
        value += sql[pos++];
    }
    return pos;
}

bool IsSymbol(const SqlToken& token, char ch) {
    // Symbols are single characters, so comparing the first character is the whole comparison.
    return token.kind == SqlToken::Symbol && token.value[0] == ch;
}

// Index of the parenthesis that closes the one at open, or tokens.size().
size_t MatchingParen(const std::vector<SqlToken>& tokens, size_t open) {
    // depth counts from the parenthesis at open, so nested ones are skipped. In "( a ( b ) c )",
    // starting at the first token, the last token is returned.
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (IsSymbol(tokens[i], '(')) {
            ++depth;
        } else if (IsSymbol(tokens[i], ')') && --depth == 0) {
            return i;
        }
    }
    return tokens.size();
}

// Token ranges [first, last) between begin and end, split at commas outside parentheses.
std::vector<std::pair<size_t, size_t>> SplitAtCommas(const std::vector<SqlToken>& tokens,
                                                     size_t begin, size_t end) {
    // The inside of "(a long, b string, PRIMARY KEY (a, b))" gives three ranges, because the
    // commas inside the key's parentheses do not split. An empty trailing part after a final comma
    // is not added.
    std::vector<std::pair<size_t, size_t>> parts;
    int depth = 0;
    size_t first = begin;
    for (size_t i = begin; i < end; ++i) {
        if (IsSymbol(tokens[i], '(')) {
            ++depth;
        } else if (IsSymbol(tokens[i], ')')) {
            --depth;
        } else if (depth == 0 && IsSymbol(tokens[i], ',')) {
            parts.emplace_back(first, i);
            first = i + 1;
        }
    }
    if (first < end) {
        parts.emplace_back(first, end);
    }
    return parts;
}

// The engine's type for a Jet type name; null when the name is already understood as meant.
// "string" above all: the engine would give it numeric affinity and turn "0123" into 123.
const char* EngineType(const std::string& jetType) {
    // Lookup is case-insensitive, so "LONG" and "Long" both give INTEGER. A name not listed, such
    // as "text" or "double", comes back null and is left as written.
    static const std::pair<const char*, const char*> kTypes[] = {
        {"string", "TEXT"},  {"memo", "TEXT"},     {"long", "INTEGER"}, {"short", "INTEGER"},
        {"byte", "INTEGER"}, {"yesno", "INTEGER"}, {"bit", "INTEGER"},  {"datetime", "REAL"},
        {"date", "REAL"},    {"time", "REAL"},     {"single", "REAL"},  {"currency", "REAL"},
    };
    for (const auto& [jet, engine] : kTypes) {
        if (strcasecmp(jet, jetType.c_str()) == 0) {
            return engine;
        }
    }
    return nullptr;
}

bool IsTableConstraint(const SqlToken& first) {
    // A part beginning with one of these keywords is a table constraint, not a column definition.
    for (const char* keyword : {"constraint", "primary", "foreign", "unique", "check"}) {
        if (IsKeyword(first, keyword)) {
            return true;
        }
    }
    return false;
}

std::string Text(const std::string& sql, const std::vector<SqlToken>& tokens, size_t first,
                 size_t last) {
    if (first >= last) {
        return {};
    }
    // The original text from the first token to the end of the last, keeping inner spacing,
    // comments and quoting.
    return sql.substr(tokens[first].begin, tokens[last - 1].end - tokens[first].begin);
}

// A column definition with its type name translated.
std::string ColumnDefinition(const std::string& sql, const std::vector<SqlToken>& tokens,
                             size_t first, size_t last) {
    std::string text = Text(sql, tokens, first, last);
    // The type is the second token, and only a bare word is translated: "qty long not null"
    // becomes "qty INTEGER not null". The offset is taken from the first token because text starts
    // there.
    if (last - first >= 2 && tokens[first + 1].kind == SqlToken::Word) {
        if (const char* type = EngineType(tokens[first + 1].value)) {
            const size_t at = tokens[first + 1].begin - tokens[first].begin;
            text.replace(at, tokens[first + 1].end - tokens[first + 1].begin, type);
        }
    }
    return text;
}

bool IsName(const SqlToken& token) {
    return token.kind == SqlToken::Word || token.kind == SqlToken::QuotedName;
}

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string TrimStatementEnd(std::string text) {
    // Strips trailing whitespace and semicolons, so "a long ; " becomes "a long".
    while (!text.empty() &&
           (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';')) {
        text.pop_back();
    }
    return text;
}

std::string TranslateCreateTable(const std::string& sql, const std::vector<SqlToken>& tokens,
                                 size_t open) {
    // Edits a copy of the whole statement, so the table name and anything after the parenthesis
    // keep their spelling.
    const size_t close = MatchingParen(tokens, open);
    std::string result = sql;
    auto parts = SplitAtCommas(tokens, open + 1, close);
    // From the end, so earlier positions stay valid.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        const auto [first, last] = *it;
        // Table constraints and parts of fewer than two tokens (a name with no type) are skipped;
        // a quoted type name is skipped too.
        if (IsTableConstraint(tokens[first]) || last - first < 2) {
            continue;
        }
        const SqlToken& type = tokens[first + 1];
        if (type.kind != SqlToken::Word) {
            continue;
        }
        if (const char* engineType = EngineType(type.value)) {
            result.replace(type.begin, type.end - type.begin, engineType);
        }
    }
    return result;
}

// The parts of a CREATE TABLE text: column definitions and table constraints, with the text
// before and after the parenthesis.
struct TableDefinition {
    // The tokens of the whole text; the column and constraint ranges index into this vector.
    std::vector<SqlToken> tokens;
    std::vector<std::pair<size_t, size_t>> columns;
    std::vector<std::pair<size_t, size_t>> constraints;
    // Text after the closing parenthesis, such as a trailing semicolon, carried over unchanged.
    std::string tail;
    // False when the text has no '(' or that parenthesis is never closed; the two range lists are
    // then empty.
    bool valid = false;
};

TableDefinition ParseTableDefinition(const std::string& createSql) {
    TableDefinition table;
    table.tokens = TokenizeSql(createSql);
    const auto& tokens = table.tokens;
    size_t open = 0;
    // The first '(' of the text opens the definition list. If there is none, open equals
    // tokens.size() and MatchingParen reports no match.
    while (open < tokens.size() && !IsSymbol(tokens[open], '(')) {
        ++open;
    }
    const size_t close = MatchingParen(tokens, open);
    if (close >= tokens.size()) {
        return table;
    }
    // Each part goes to exactly one list, chosen by its first token.
    for (const auto& part : SplitAtCommas(tokens, open + 1, close)) {
        (IsTableConstraint(tokens[part.first]) ? table.constraints : table.columns).push_back(part);
    }
    table.tail = createSql.substr(tokens[close].end);
    table.valid = true;
    return table;
}

std::string JoinDefinition(const std::string& newName, const std::vector<std::string>& parts,
                           const std::string& tail) {
    // The new name is always quoted and parts are joined with bare commas, so the spacing differs
    // from the source text.
    std::string sql = "CREATE TABLE " + QuoteName(newName) + "(";
    for (size_t i = 0; i < parts.size(); ++i) {
        sql += (i ? "," : "") + parts[i];
    }
    return sql + ")" + tail;
}

// Position of "CONSTRAINT name" inside a column definition, or last.
size_t FindNamedConstraint(const std::vector<SqlToken>& tokens, size_t first, size_t last,
                           const std::string& name) {
    // Names compare case-insensitively on the token value, which for a quoted name is its unquoted
    // content, so CONSTRAINT "PK" matches pk.
    for (size_t i = first; i + 1 < last; ++i) {
        if (IsKeyword(tokens[i], "constraint") && SameName(tokens[i + 1].value, name)) {
            return i;
        }
    }
    return last;
}

}  // namespace

// Tokens keep their begin and end offsets into sql, so callers can cut and splice the original
// text. value holds a word as written, or the unquoted content of a quoted token.
std::vector<SqlToken> TokenizeSql(const std::string& sql) {
    std::vector<SqlToken> tokens;
    size_t pos = 0;
    while (pos < sql.size()) {
        const auto ch = static_cast<unsigned char>(sql[pos]);
        if (std::isspace(ch)) {
            ++pos;
            continue;
        }
        if (sql.compare(pos, 2, "--") == 0) {
            // A line comment runs to the newline or to the end of the text.
            pos = std::min(sql.find('\n', pos), sql.size());
            continue;
        }
        if (sql.compare(pos, 2, "/*") == 0) {
            const size_t end = sql.find("*/", pos + 2);
            // An unterminated block comment swallows the rest of the text.
            pos = end == std::string::npos ? sql.size() : end + 2;
            continue;
        }
        // Anything not matched below stays a one-character Symbol, so "<=" is two tokens.
        SqlToken token{SqlToken::Symbol, pos, pos + 1, std::string(1, sql[pos])};
        if (ch == '\'') {
            token.kind = SqlToken::Text;
            token.value.clear();
            token.end = ReadQuoted(sql, pos, '\'', token.value);
        } else if (ch == '"' || ch == '`' || ch == '[') {
            token.kind = SqlToken::QuotedName;
            token.value.clear();
            // Double quotes, backticks and brackets all make a QuotedName; only the bracket has a
            // different closing character.
            token.end = ReadQuoted(sql, pos, ch == '[' ? ']' : sql[pos], token.value);
        } else if (IsWordStart(ch)) {
            token.kind = SqlToken::Word;
            while (token.end < sql.size() && IsWordChar(sql[token.end])) {
                ++token.end;
            }
            token.value = sql.substr(pos, token.end - pos);
        } else if (std::isdigit(ch) ||
                   (ch == '.' && pos + 1 < sql.size() && std::isdigit(sql[pos + 1]))) {
            token.kind = SqlToken::Number;
            // Letters, digits and dots continue a number, and a sign only right after e or E. So
            // "1.5e-3" is one token, while "1-3" is three.
            while (token.end < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[token.end])) ||
                    sql[token.end] == '.' ||
                    ((sql[token.end] == '+' || sql[token.end] == '-') &&
                     (sql[token.end - 1] == 'e' || sql[token.end - 1] == 'E')))) {
                ++token.end;
            }
            token.value = sql.substr(pos, token.end - pos);
        } else if (ch == '?' || ch == ':' || ch == '@' || ch == '$') {
            // Covers "?", "?1", ":name", "@name" and "$name".
            token.kind = SqlToken::Parameter;
            while (token.end < sql.size() && IsWordChar(sql[token.end])) {
                ++token.end;
            }
            token.value = sql.substr(pos, token.end - pos);
        }
        pos = token.end;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool IsKeyword(const SqlToken& token, const char* keyword) {
    return token.kind == SqlToken::Word && strcasecmp(token.value.c_str(), keyword) == 0;
}

std::string MaskLiterals(const std::string& sql) {
    std::string masked = sql;
    const auto tokens = TokenizeSql(sql);
    // Replaced from the last token to the first so earlier offsets stay valid. "WHERE c = 'abc'"
    // becomes "WHERE c = '?'"; numbers and parameters are kept.
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (it->kind == SqlToken::Text) {
            masked.replace(it->begin, it->end - it->begin, "'?'");
        }
    }
    return masked;
}

std::string QuoteName(const std::string& name) {
    // Embedded double quotes are doubled, so a"b becomes "a""b".
    std::string quoted = "\"";
    for (char ch : name) {
        quoted += ch;
        if (ch == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

JetCommand TranslateJetCommand(const std::string& sql) {
    JetCommand command;
    const auto tokens = TokenizeSql(sql);
    const auto at = [&](size_t i, const char* keyword) {
        return i < tokens.size() && IsKeyword(tokens[i], keyword);
    };

    // "DELETE * FROM t" loses the star: the text before it is joined to the text from FROM, giving
    // "DELETE FROM t".
    if (at(0, "delete") && tokens.size() > 2 && IsSymbol(tokens[1], '*') && at(2, "from")) {
        command.statements.push_back(sql.substr(0, tokens[1].begin) + sql.substr(tokens[2].begin));
        return command;
    }

    if (at(0, "create")) {
        size_t i = 1;
        if (at(i, "temp") || at(i, "temporary")) {
            ++i;
        }
        if (at(i, "table")) {
            ++i;
            if (at(i, "if")) {
                // Skips IF NOT EXISTS as three tokens, without checking the latter two.
                i += 3;
            }
            // The name must be a single token directly followed by '('. A name such as s.t, or
            // CREATE TABLE ... AS SELECT, falls through and is passed on unchanged.
            if (i + 1 < tokens.size() && IsSymbol(tokens[i + 1], '(')) {
                command.statements.push_back(TranslateCreateTable(sql, tokens, i + 1));
                return command;
            }
        }
    }

    if (at(0, "alter") && at(1, "table") && tokens.size() > 4 && IsName(tokens[2])) {
        command.table = tokens[2].value;
        // The name as written, quotes included, for the rewritten statements.
        const std::string tableText = Text(sql, tokens, 2, 3);
        if (at(3, "drop") && at(4, "constraint") && tokens.size() > 5) {
            // Produces no statements; the kind, table and constraint name carry the request.
            command.kind = JetCommand::DropConstraint;
            command.constraint = tokens[5].value;
            return command;
        }
        if (at(3, "add") && at(4, "constraint") && tokens.size() > 5) {
            command.kind = JetCommand::AddConstraint;
            command.constraint = tokens[5].value;
            // The definition starts at the CONSTRAINT keyword, for example "CONSTRAINT pk PRIMARY
            // KEY (id)", without trailing semicolons.
            command.definition = TrimStatementEnd(sql.substr(tokens[4].begin));
            return command;
        }
        if (at(3, "add")) {
            size_t end = tokens.size();
            // Trailing semicolons are dropped so they do not end up in the last column definition.
            while (end > 4 && IsSymbol(tokens[end - 1], ';')) {
                --end;
            }
            // Each column becomes its own statement, since the engine adds one column per ALTER
            // TABLE. "ALTER TABLE t ADD a long, b string;" gives "ALTER TABLE t ADD COLUMN a
            // INTEGER" and "ALTER TABLE t ADD COLUMN b TEXT". A leading COLUMN keyword is dropped
            // so it is not doubled.
            for (auto [first, last] : SplitAtCommas(tokens, 4, end)) {
                if (first < last && IsKeyword(tokens[first], "column")) {
                    ++first;
                }
                command.statements.push_back("ALTER TABLE " + tableText + " ADD COLUMN " +
                                             ColumnDefinition(sql, tokens, first, last));
            }
            return command;
        }
    }

    // Everything else is passed on as written.
    command.statements.push_back(sql);
    return command;
}

std::string CreateSqlWithoutConstraint(const std::string& createSql, const std::string& newName,
                                       const std::string& constraint) {
    // Returns an empty string when the definition cannot be parsed or names no such constraint.
    const TableDefinition table = ParseTableDefinition(createSql);
    if (!table.valid) {
        return {};
    }
    bool found = false;
    std::vector<std::string> columns;
    std::vector<std::string> constraints;
    for (const auto& [first, last] : table.columns) {
        const size_t from = FindNamedConstraint(table.tokens, first, last, constraint);
        if (from == last) {
            columns.push_back(Text(createSql, table.tokens, first, last));
            continue;
        }
        // The named constraint runs to the next named one or to the end of the column.
        size_t to = from + 2;
        // In "id long CONSTRAINT pk PRIMARY KEY CONSTRAINT nn NOT NULL", dropping pk leaves "id
        // long CONSTRAINT nn NOT NULL", and dropping nn leaves "id long CONSTRAINT pk PRIMARY
        // KEY".
        while (to < last && !IsKeyword(table.tokens[to], "constraint")) {
            ++to;
        }
        found = true;
        std::string text = Text(createSql, table.tokens, first, from);
        if (to < last) {
            text += " " + Text(createSql, table.tokens, to, last);
        }
        columns.push_back(text);
    }
    for (const auto& [first, last] : table.constraints) {
        // A table constraint matches only when named with CONSTRAINT name; an unnamed PRIMARY KEY
        // or UNIQUE part never matches.
        if (IsKeyword(table.tokens[first], "constraint") && last - first > 1 &&
            SameName(table.tokens[first + 1].value, constraint)) {
            found = true;
            continue;
        }
        constraints.push_back(Text(createSql, table.tokens, first, last));
    }
    if (!found) {
        return {};
    }
    // Table constraints follow all columns, whatever their order in the source text.
    columns.insert(columns.end(), constraints.begin(), constraints.end());
    return JoinDefinition(newName, columns, table.tail);
}

std::string CreateSqlWithConstraint(const std::string& createSql, const std::string& newName,
                                    const std::string& constraint, const std::string& definition) {
    // Empty when the text cannot be parsed or when a column or table constraint already uses the
    // name, so a name is never defined twice.
    const TableDefinition table = ParseTableDefinition(createSql);
    if (!table.valid) {
        return {};
    }
    std::vector<std::string> parts;
    for (const auto& [first, last] : table.columns) {
        if (FindNamedConstraint(table.tokens, first, last, constraint) != last) {
            return {};
        }
        parts.push_back(Text(createSql, table.tokens, first, last));
    }
    for (const auto& [first, last] : table.constraints) {
        if (FindNamedConstraint(table.tokens, first, last, constraint) != last) {
            return {};
        }
        parts.push_back(Text(createSql, table.tokens, first, last));
    }
    // The new definition goes last, after every existing column and constraint.
    parts.push_back(definition);
    return JoinDefinition(newName, parts, table.tail);
}

SimpleSelect ParseSimpleSelect(const std::string& sql) {
    // Recognises only SELECT * or SELECT of plain names FROM one table, optionally followed by
    // WHERE, ORDER or LIMIT. Any other text returns select as default-constructed, and the column
    // names are never recorded.
    SimpleSelect select;
    const auto tokens = TokenizeSql(sql);
    if (tokens.empty() || !IsKeyword(tokens[0], "select")) {
        return select;
    }
    size_t i = 1;
    if (i < tokens.size() && IsSymbol(tokens[i], '*')) {
        ++i;
    } else {
        // Each name must be followed by a comma for the list to go on, so FROM must come right
        // after the last name. "SELECT a b FROM t" and "SELECT count(*) FROM t" are refused.
        while (i < tokens.size() && IsName(tokens[i]) && !IsKeyword(tokens[i], "from")) {
            ++i;
            if (i < tokens.size() && IsSymbol(tokens[i], ',')) {
                ++i;
            } else {
                break;
            }
        }
    }
    if (i + 1 >= tokens.size() || !IsKeyword(tokens[i], "from") || !IsName(tokens[i + 1])) {
        return select;
    }
    const size_t after = i + 2;
    // Only WHERE, ORDER, LIMIT, ';' or the end may follow the table name, which refuses an alias,
    // a join or a second table.
    if (after < tokens.size() && !IsKeyword(tokens[after], "where") &&
        !IsKeyword(tokens[after], "order") && !IsKeyword(tokens[after], "limit") &&
        !IsSymbol(tokens[after], ';')) {
        return select;  // an alias, a join or another table
    }
    for (size_t k = after; k < tokens.size(); ++k) {
        // Only Word tokens count, so the same word inside a text literal or a quoted name does not
        // refuse the statement.
        for (const char* keyword : {"union", "intersect", "except", "group", "join"}) {
            if (IsKeyword(tokens[k], keyword)) {
                return select;
            }
        }
        if (IsKeyword(tokens[k], "order") || IsKeyword(tokens[k], "limit")) {
            // LIMIT alone also marks the select as ordered.
            select.ordered = true;
        }
    }
    // For a quoted name this is the unquoted content.
    select.table = tokens[i + 1].value;
    // rest is the text from the first clause on, such as "WHERE a = 1 ORDER BY b". It is empty
    // when nothing, or only a semicolon, follows the table.
    select.rest = after < tokens.size() ? TrimStatementEnd(sql.substr(tokens[after].begin)) : "";
    return select;
}

}  // namespace kxv::db
