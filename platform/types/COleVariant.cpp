// Reading a variant back as text or number.
#include "platform/types/COleVariant.h"

CString COleVariant::GetText() const {
    const CString* text = std::get_if<CString>(&m_value);
    return text ? *text : CString();
}

double COleVariant::GetNumber() const {
    // GetType depends on the enum's order matching the variant's alternatives, so each case reads
    // the alternative it names.
    switch (GetType()) {
        case Type::Double:
            return std::get<double>(m_value);
        case Type::Long:
            return static_cast<double>(std::get<long>(m_value));
        case Type::Short:
            return std::get<short>(m_value);
        case Type::Byte:
            return std::get<unsigned char>(m_value);
        case Type::Bool:
            return std::get<bool>(m_value) ? 1.0 : 0.0;
        case Type::Date:
            // Returns m_dt whatever the date's status.
            return std::get<COleDateTime>(m_value).m_dt;
        case Type::Empty:
        case Type::Text:
            break;
    }
    return 0.0;
}

COleDateTime COleVariant::GetDate() const {
    if (const COleDateTime* date = std::get_if<COleDateTime>(&m_value)) {
        return *date;
    }
    // A non-date becomes a valid date of that many days, so an empty or text variant gives
    // 1899-12-30 00:00.
    return COleDateTime(GetNumber());
}
