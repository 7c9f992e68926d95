// The Jet dialect translator: every statement text, however malformed, is tokenised,
// translated and, as a table definition, rebuilt without and with a constraint, without a
// crash, an exception or a sanitizer report. Errors of the statement itself are the engine's
// to report when it runs the translation.
#include "fuzz/FuzzSupport.h"
#include "platform/database/JetSql.h"

using namespace kxv::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql = kxv::fuzz::AsText(data, size);
    for (const SqlToken& token : TokenizeSql(sql)) {
        if (token.begin > token.end || token.end > sql.size()) {
            __builtin_trap();  // a token outside its statement
        }
    }
    (void)MaskLiterals(sql);
    (void)QuoteName(sql);
    (void)ParseSimpleSelect(sql);
    const JetCommand command = TranslateJetCommand(sql);
    // The input doubles as the stored CREATE TABLE text the constraint commands rebuild.
    const std::string constraint = command.constraint.empty() ? "vr1" : command.constraint;
    (void)CreateSqlWithoutConstraint(sql, "kxv_rebuilt", constraint);
    (void)CreateSqlWithConstraint(sql, "kxv_rebuilt", constraint,
                                  command.definition.empty()
                                      ? "CONSTRAINT vr1 FOREIGN KEY (a) REFERENCES t(a)"
                                      : command.definition);
    return 0;
}
