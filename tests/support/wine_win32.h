// Whether a Windows test runs under Wine, for the checks that only a real
// Windows passes: such a test skips them under Wine and says why.
#ifndef TCOM_TESTS_SUPPORT_WINE_WIN32_H
#define TCOM_TESTS_SUPPORT_WINE_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace support {

inline bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace support

#endif
