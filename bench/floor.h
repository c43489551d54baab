// The floor under any call per byte: a virtual call into a shared library
// that returns a constant, as every call an application makes into tcom goes
// into a shared library. The compiler cannot see through it.
#ifndef TCOM_BENCH_FLOOR_H
#define TCOM_BENCH_FLOOR_H

namespace bench {

class ByteSource {
public:
    virtual ~ByteSource();
    virtual unsigned char Next() = 0;
};

ByteSource &ConstantSource();

} // namespace bench

#endif
