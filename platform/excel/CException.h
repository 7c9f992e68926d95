// CException and CExcelException: what the spreadsheet layer throws.
// CExcelException stands where the report code expects the automation server's dispatch
// exception: the engine refused an operation, and the text says why.
#pragma once

#include <exception>
#include <string>

#include "platform/types/CString.h"

class CException : public std::exception {
public:
    explicit CException(CString message) : m_message(std::move(message)) {}

    // The text a message box would show.
    virtual CString GetErrorMessage() const { return m_message; }
    const char* what() const noexcept override { return m_message.GetString(); }

private:
    CString m_message;
};

class CExcelException : public CException {
public:
    explicit CExcelException(CString description) : CException(std::move(description)) {}
};

namespace kxv::xlsx {

[[noreturn]] inline void Fail(const std::string& text) {
    throw CExcelException(CString(text));
}

}  // namespace kxv::xlsx
