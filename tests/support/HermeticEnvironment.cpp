// Linked into every test program: before any test runs, every KXV_* setting of the calling
// shell is removed, so a user's own database, password or report folder never changes a
// test's outcome. The two that CTest sets for the tests themselves stay.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

const bool cleared = [] {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (std::strncmp(*entry, "KXV_", 4) == 0 && equals != nullptr) {
            names.emplace_back(*entry, static_cast<size_t>(equals - *entry));
        }
    }
    for (const std::string& name : names) {
        if (name != "KXV_SOURCE_DIR" && name != "KXV_BIN_DIR") {
            unsetenv(name.c_str());
        }
    }
    return true;
}();

}  // namespace
