// COleVariant: one cell value on its way to or from a spreadsheet.
// Holds nothing, a text, a double, a long, a short, a byte, a bool or a date.
#pragma once

#include <variant>

#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class COleVariant {
public:
    enum class Type { Empty, Text, Double, Long, Short, Byte, Bool, Date };

    COleVariant() = default;
    COleVariant(const CString& text) : m_value(text) {}         // NOLINT: implicit as in OLE
    COleVariant(const char* text) : m_value(CString(text)) {}   // NOLINT
    COleVariant(double value) : m_value(value) {}               // NOLINT
    COleVariant(long value) : m_value(value) {}                 // NOLINT
    COleVariant(short value) : m_value(value) {}                // NOLINT
    COleVariant(unsigned char value) : m_value(value) {}        // NOLINT
    COleVariant(bool value) : m_value(value) {}                 // NOLINT
    COleVariant(const COleDateTime& value) : m_value(value) {}  // NOLINT

    Type GetType() const { return static_cast<Type>(m_value.index()); }
    bool IsEmpty() const { return GetType() == Type::Empty; }
    bool IsText() const { return GetType() == Type::Text; }
    // Every type but Empty and Text is a number (dates as their OLE value, bools as 0/1).
    bool IsNumber() const { return !IsEmpty() && !IsText(); }

    // The text, or "" for a non-text value.
    CString GetText() const;
    // The number (OLE value for a date), or 0.0 for empty or text.
    double GetNumber() const;
    COleDateTime GetDate() const;

    void Clear() { m_value = std::monostate(); }

    friend bool operator==(const COleVariant& a, const COleVariant& b) {
        return a.m_value == b.m_value;
    }
    friend bool operator!=(const COleVariant& a, const COleVariant& b) { return !(a == b); }

private:
    std::variant<std::monostate, CString, double, long, short, unsigned char, bool, COleDateTime>
        m_value;
};
