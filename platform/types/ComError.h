// _com_error and the HRESULT codes this system raises and tests for.
// Database failures travel to the callers as _com_error.
#pragma once

#include <exception>

#include "platform/types/CString.h"

using HRESULT = long;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057L);
// A protected database opened with a wrong or missing password.
constexpr HRESULT DB_SEC_E_AUTH_FAILED = static_cast<HRESULT>(0x80040E4DL);

class _com_error : public std::exception {  // NOLINT: the name callers catch
public:
    explicit _com_error(HRESULT hr, CString description = CString())
        : m_hr(hr), m_description(std::move(description)) {}

    HRESULT Error() const noexcept { return m_hr; }
    const CString& Description() const noexcept { return m_description; }
    // The description, or the code in hex when there is none.
    CString ErrorMessage() const;
    const char* what() const noexcept override { return m_description; }

private:
    HRESULT m_hr;
    CString m_description;
};
