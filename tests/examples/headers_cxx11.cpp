// The public headers compile as C++11, with every warning of the build: an
// application need not be newer than that.
#include <tcom.h>

static_assert(__cplusplus == 201103L, "built as C++11");

void RaiseFromAnotherThread(TCom &port);
void RaiseFromAnotherThread(TCom &port) { tcom::RaiseAbort(port); }
