// The random mixes of operations that drive a port under load.
//
// A Sender hands a stream to the port through every way of sending, in runs
// of random kind and size; a Receiver takes it back through every way of
// reading. Each call of Step does one such run, so a test can drive one port
// from one thread or interleave a sender and a receiver on the same port.
#ifndef TCOM_TESTS_RELIABILITY_MIX_H
#define TCOM_TESTS_RELIABILITY_MIX_H

#include <cstdint>
#include <vector>

#include "stream.h"
#include "tcom.h"

namespace reliability {

class Sender {
public:
    Sender(TCom &port, std::uint64_t streamSeed, std::uint64_t mixSeed, std::uint64_t total);
    bool Done() const { return sent_ == total_; }
    // One run: BufferByte calls, a BufferBytes, SendByte calls or a SendBytes
    // (each direct send after an UnbufferBytes, which keeps the bytes in
    // order), or an UnbufferBytes alone. The last run writes out the buffer.
    void Step();
    std::uint64_t Sent() const { return sent_; }
    const Hash &Hashed() const { return hash_; }

private:
    unsigned short Take(unsigned short wanted);

    TCom &port_;
    Stream stream_;
    Random random_;
    Hash hash_;
    std::uint64_t total_;
    std::uint64_t sent_ = 0;
    std::vector<unsigned char> block_;
};

class Receiver {
public:
    Receiver(TCom &port, std::uint64_t streamSeed, std::uint64_t mixSeed, std::uint64_t total);
    bool Done() const { return checker_.Received() >= total_; }
    // One run of ReadByte calls, or one ReadBytes of a random maximum (0 and
    // 65535 included). Call it when BytesReady has said that bytes wait, so a
    // transport whose reads spin or block never waits long in it.
    void Step();
    const Checker &Checked() const { return checker_; }
    // True once a ReadBytes with room for bytes returned none: the link
    // reported its end (or Abort) instead of waiting.
    bool Ended() const { return ended_; }
    // ReadBytes calls that reported more bytes than they were allowed.
    std::uint64_t Overreads() const { return overreads_; }

private:
    TCom &port_;
    Random random_;
    Checker checker_;
    std::uint64_t total_;
    std::uint64_t overreads_ = 0;
    bool ended_ = false;
    std::vector<unsigned char> block_;
};

} // namespace reliability

#endif
