#pragma once
// The adapter probe library, loaded from the module's folder only while the
// adapter choice runs.

#include "module/NetCardInfo.h"

#include <string>

class CAdapterProbeDLL {
public:
    explicit CAdapterProbeDLL(const std::string& path);
    virtual ~CAdapterProbeDLL();
    CAdapterProbeDLL(const CAdapterProbeDLL&) = delete;
    CAdapterProbeDLL& operator=(const CAdapterProbeDLL&) = delete;

    // 0 without calling anything when the library or its export is missing.
    int GetNetCardInfo(NETCARDINFO* records);

private:
    void* m_hLibrary = nullptr;
    GetNetCardInfoFunction m_pfnGetNetCardInfo = nullptr;
};
