/*
 * Defines the constant byte source out of its callers' sight, behind a virtual interface.
 */
#include "floor.h"

namespace bench {

ByteSource::~ByteSource() = default;

namespace {

class Constant final : public ByteSource {
public:
    unsigned char Next() override { return 0x5a; }
};

} // namespace

ByteSource &ConstantSource() {
    static Constant source;
    return source;
}

} // namespace bench
