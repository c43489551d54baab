// The two COM ports that com_pair.sh joins back to back under Wine, named
// in TCOM_TEST_COM_PAIR ("COM5,COM6").
#ifndef TCOM_TESTS_SUPPORT_COM_PAIR_H
#define TCOM_TESTS_SUPPORT_COM_PAIR_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/port_name.h"
#include "tcom.h"

namespace support {

struct ComPair {
    std::string first;
    std::string second;
};

// False when the test runs without the pair.
inline bool ComPairNamed(ComPair &pair) {
    const char *names = std::getenv("TCOM_TEST_COM_PAIR");
    if (names == nullptr || std::strchr(names, ',') == nullptr)
        return false;
    std::string text(names);
    pair.first = text.substr(0, text.find(','));
    pair.second = text.substr(text.find(',') + 1);
    return pair.first.size() < sizeof TSerial::PortName && pair.second.size() < sizeof TSerial::PortName;
}

constexpr const char *kNeedsComPair =
    "needs two COM ports joined back to back, named in TCOM_TEST_COM_PAIR (ctest runs this through com_pair.sh)";

} // namespace support

#endif
