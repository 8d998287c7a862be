#include "module/AdapterProbeDLL.h"

#include <dlfcn.h>

CAdapterProbeDLL::CAdapterProbeDLL(const std::string& path) {
    m_hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hLibrary)
        m_pfnGetNetCardInfo =
            reinterpret_cast<GetNetCardInfoFunction>(dlsym(m_hLibrary, "GetNetCardInfo"));
}

CAdapterProbeDLL::~CAdapterProbeDLL() {
    if (m_hLibrary)
        dlclose(m_hLibrary);
}

int CAdapterProbeDLL::GetNetCardInfo(NETCARDINFO* records) {
    if (!m_pfnGetNetCardInfo)
        return 0;
    // No exception may cross the library boundary: anything it throws counts
    // as no adapters.
    try {
        return m_pfnGetNetCardInfo(records);
    } catch (...) {
        return 0;
    }
}
