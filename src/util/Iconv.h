/*
 * Ties an iconv descriptor to a scope; check Valid() before using Get().
 */
#pragma once
// Owns one iconv conversion descriptor.

#include <iconv.h>

class CIconv {
public:
    CIconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~CIconv() {
        if (Valid())
            iconv_close(m_handle);
    }
    // A copy would close the same descriptor twice.
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // iconv_open reports failure as -1, not null.
    bool Valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_handle; }

private:
    iconv_t m_handle;
};
