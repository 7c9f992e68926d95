// CString members that need more than one line.
#include "platform/types/CString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/resources/StringTable.h"

namespace {

// Casts to unsigned char because UTF-8 bytes above 127 are negative as char, and isspace is
// undefined for them.
bool IsBlank(char ch) {
    return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

// Maps a signed count onto 0..limit, so Left(-3) is empty and Right(99) on "abc" is "abc".
size_t Clamp(int value, size_t limit) {
    return value < 0 ? 0 : std::min(static_cast<size_t>(value), limit);
}

}  // namespace

void CString::FormatV(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf only measures and consumes its va_list, so it works on a copy and args
    // stays unused for the second pass.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_text.clear();
        return;
    }
    // The extra byte holds vsnprintf's terminating zero, which assign leaves out.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    m_text.assign(buffer.data(), static_cast<size_t>(needed));
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    // Formats into a separate string before touching m_text, so an argument pointing into this
    // string stays valid during formatting.
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    m_text += tail.m_text;
}

bool CString::LoadString(unsigned id) {
    // Cleared first so a missing id or a null current table leaves the string empty.
    m_text.clear();
    const CStringTable* table = GetCurrentStringTable();
    return table != nullptr && table->Lookup(id, *this);
}

CString CString::Left(int count) const {
    return m_text.substr(0, Clamp(count, m_text.size()));
}

CString CString::Right(int count) const {
    const size_t n = Clamp(count, m_text.size());
    return m_text.substr(m_text.size() - n);
}

CString CString::Mid(int first) const {
    return m_text.substr(Clamp(first, m_text.size()));
}

CString CString::Mid(int first, int count) const {
    const size_t start = Clamp(first, m_text.size());
    // The count is clamped to what remains after start: "abcde".Mid(3, 10) gives "de".
    return m_text.substr(start, Clamp(count, m_text.size() - start));
}

int CString::Find(char ch, int start) const {
    const size_t at = m_text.find(ch, Clamp(start, m_text.size()));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* text, int start) const {
    // A start equal to the length is allowed; there only an empty or null needle matches.
    if (start < 0 || static_cast<size_t>(start) > m_text.size()) {
        return -1;
    }
    const size_t at = m_text.find(text ? text : "", static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
    const size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}

CString& CString::TrimLeft() {
    m_text.erase(m_text.begin(), std::find_if_not(m_text.begin(), m_text.end(), IsBlank));
    return *this;
}

CString& CString::TrimRight() {
    // base() of the reverse iterator points just past the last non-blank byte, or at begin when
    // all bytes are blank.
    m_text.erase(std::find_if_not(m_text.rbegin(), m_text.rend(), IsBlank).base(), m_text.end());
    return *this;
}

CString& CString::TrimLeft(char ch) {
    // find_first_not_of gives npos when every byte is ch; min turns that into the whole length.
    m_text.erase(0, std::min(m_text.find_first_not_of(ch), m_text.size()));
    return *this;
}

CString& CString::TrimRight(char ch) {
    const size_t last = m_text.find_last_not_of(ch);
    m_text.erase(last == std::string::npos ? 0 : last + 1);
    return *this;
}

CString& CString::MakeUpper() {
    for (char& ch : m_text) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return *this;
}

CString& CString::MakeLower() {
    for (char& ch : m_text) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return *this;
}

int CString::Replace(const char* old, const char* replacement) {
    const std::string from = old ? old : "";
    const std::string to = replacement ? replacement : "";
    if (from.empty()) {
        return 0;
    }
    int count = 0;
    // Searching resumes after the inserted text, so a replacement containing old is not rescanned:
    // "aa" with "a"->"aa" becomes "aaaa", count 2.
    for (size_t at = m_text.find(from); at != std::string::npos;
         at = m_text.find(from, at + to.size())) {
        m_text.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

int CString::Delete(int index, int count) {
    if (index >= 0 && static_cast<size_t>(index) < m_text.size() && count > 0) {
        // erase clamps a count past the end: "abcde".Delete(3, 10) leaves "abc" and returns 3.
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

int CString::CompareNoCase(const char* other) const {
    CString a(*this);
    CString b(other);
    // Lowercases both copies byte by byte, then compares; b passes as a char pointer through the
    // implicit conversion.
    return a.MakeLower().Compare(b.MakeLower());
}
