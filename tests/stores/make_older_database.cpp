// Writes an encrypted validation database of the older layout to a new file, for the crash
// harness (scripts/crash-test), which kills upgrades of it. Usage: make_older_database PATH
// with the password in KXV_DB_PASSWORD.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "StoreFixture.h"

int main(int argc, char** argv) {
    const char* password = std::getenv("KXV_DB_PASSWORD");
    if (argc != 2 || password == nullptr || *password == '\0') {
        std::fprintf(stderr, "usage: KXV_DB_PASSWORD=... make_older_database PATH\n");
        return 2;
    }
    if (std::filesystem::exists(argv[1])) {
        std::fprintf(stderr, "make_older_database: %s exists already\n", argv[1]);
        return 2;
    }
    try {
        CKXDatabase database;
        database.Open(argv[1], "", "", true);
        WriteOlderLayout(database);
        database.SetDatabasePassword(password, "");
    } catch (const _com_error& error) {
        std::fprintf(stderr, "make_older_database: %s\n", error.ErrorMessage().str().c_str());
        return 1;
    }
    return 0;
}
