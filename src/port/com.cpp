#include "tcom/com.h"

// The transports' constructors give the common fields their meaning; these
// values only keep a field that a transport leaves alone from holding garbage.
TCom::TCom() : Abort(0), InCount(0), OutCount(0), InNext(InBuffer) {}

TCom::~TCom() = default;
