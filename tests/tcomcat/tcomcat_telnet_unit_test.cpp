/*
 * Feeds byte streams to the telnet parser and compares what it reports, written out as text, with
 * the expected lines. Trace is the handler that Parser calls during Feed, and it keeps the reports
 * in the order they came. Parse drives one parser over a stream cut into pieces, so the table test
 * can compare several ways of cutting. The last test goes the other way: it encodes with the
 * Append functions, checks the bytes and parses them back.
 */
#include "telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tcomcat::telnet {
namespace {

constexpr unsigned char IAC = kIac, SB = kSb, SE = kSe, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// What the parser reported, as text; adjacent data is merged, so that the
// trace does not depend on where the reads were cut.
class Trace final : public Handler {
public:
    void Data(const unsigned char *bytes, std::size_t size) override {
        // Only data that directly follows data is merged. A command between two runs of data keeps
        // them apart, as in "data:a", "DO 1", "data:b".
        if (events.empty() || events.back().rfind("data:", 0) != 0)
            events.push_back("data:");
        for (std::size_t i = 0; i < size; ++i)
            events.back() += Byte(bytes[i]);
    }
    void Negotiation(Verb verb, unsigned char option) override {
        static const char *const names[] = {"WILL", "WONT", "DO", "DONT"};
        // The verbs must keep the values 251 to 254 in this order, since the value picks the name:
        // DO is 253, so 253 - 251 = 2 gives "DO".
        std::string text = names[static_cast<int>(verb) - WILL];
        text += ' ';
        text += std::to_string(option);
        events.push_back(text);
    }
    void Subnegotiation(unsigned char option, const Bytes &payload) override {
        std::string text = "SB ";
        text += std::to_string(option);
        text += " [";
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (i != 0)
                text += ' ';
            text += std::to_string(payload[i]);
        }
        text += ']';
        events.push_back(text);
    }
    void Command(unsigned char command) override {
        std::string text = "command ";
        text += std::to_string(command);
        events.push_back(text);
    }

    std::vector<std::string> events;

private:
    // Printable ASCII stands for itself and any other byte becomes its decimal value in angle
    // brackets, so 255 between two letters reads "a<255>b".
    static std::string Byte(unsigned char byte) {
        if (byte >= 0x20 && byte < 0x7f)
            return std::string(1, static_cast<char>(byte));
        std::string text = "<";
        text += std::to_string(byte);
        text += '>';
        return text;
    }
};

// The one parser lives across all the pieces, so a command begun in one piece can end in the next.
// `cut` must be at least 1, because a cut of 0 would never advance.
std::vector<std::string> Parse(const Bytes &stream, std::size_t cut) {
    Parser parser;
    Trace trace;
    for (std::size_t at = 0; at < stream.size(); at += cut)
        parser.Feed(stream.data() + at, std::min(cut, stream.size() - at), trace);
    return trace.events;
}

Bytes Repeat(unsigned char byte, std::size_t count) { return Bytes(count, byte); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes &part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

struct Case {
    const char *name;
    Bytes stream;
    std::vector<std::string> events;
};

// Every case is read whole, cut in two at every point, and a byte at a time:
// a command split across reads is read as the same command.
TEST(TelnetParser, ReadsDataAndCommandsWhereverTheReadsAreCut) {
    // The longest payload the parser reports: one 0 and 254 sevens, 255 bytes after the option
    // byte. The case that is dropped whole has one seven more, 256 bytes.
    const std::string longSb = "SB 44 [" + [] {
        std::string text = "0";
        for (int i = 1; i < 255; ++i)
            text += " 7";
        return text;
    }() + "]";
    const Case cases[] = {
        {"plain data", {'a', 'b', 'c'}, {"data:abc"}},
        {"IAC IAC is one 255 of data", {'a', IAC, IAC, 'b'}, {"data:a<255>b"}},
        {"two doubled IACs in a row", {IAC, IAC, IAC, IAC}, {"data:<255><255>"}},
        {"the four verbs",
         {IAC, WILL, 44, IAC, WONT, 1, IAC, DO, 0, IAC, DONT, 3},
         {"WILL 44", "WONT 1", "DO 0", "DONT 3"}},
        {"an option byte of 255 is not an IAC", {IAC, DO, IAC, 'x'}, {"DO 255", "data:x"}},
        {"data around a negotiation", {'a', IAC, DO, 1, 'b'}, {"data:a", "DO 1", "data:b"}},
        {"a subnegotiation", {IAC, SB, 44, 1, 0, 0, 37, 128, IAC, SE}, {"SB 44 [1 0 0 37 128]"}},
        {"IAC IAC inside a subnegotiation", {IAC, SB, 44, 10, IAC, IAC, IAC, SE}, {"SB 44 [10 255]"}},
        {"a subnegotiation with only its option", {IAC, SB, 44, IAC, SE, 'x'}, {"SB 44 []", "data:x"}},
        {"an empty subnegotiation is nothing", {IAC, SB, IAC, SE, 'x'}, {"data:x"}},
        {"SB without SE is ended by the next command",
         {IAC, SB, 44, 1, 2, 'a', IAC, WILL, 0, 'b'},
         {"WILL 0", "data:b"}},
        {"SB without SE holds what follows", {IAC, SB, 44, 1, 'a', 'b'}, {}},
        {"SB cut by another SB keeps the second", {IAC, SB, 44, 1, IAC, SB, 44, 5, 8, IAC, SE}, {"SB 44 [5 8]"}},
        {"a subnegotiation of the longest length", Join({{IAC, SB, 44, 0}, Repeat(7, 254), {IAC, SE}}), {longSb}},
        {"a longer one is dropped whole", Join({{IAC, SB, 44, 0}, Repeat(7, 255), {IAC, SE, 'x'}}), {"data:x"}},
        {"an absurd length never ends the stream",
         Join({{IAC, SB, 44}, Repeat(IAC, 100000), {IAC, SE, 'y'}}),
         {"data:y"}},
        {"SE without SB ends nothing", {'a', IAC, SE, 'b'}, {"data:ab"}},
        {"other commands", {IAC, 241, IAC, 246, IAC, 243}, {"command 241", "command 246", "command 243"}},
        {"a lone IAC at the end waits", {'a', IAC}, {"data:a"}},
        {"a verb at the end waits", {IAC, WILL}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One more than the size puts the whole stream in one piece, and would keep the step above
        // 0 even for an empty stream.
        EXPECT_EQ(Parse(c.stream, c.stream.size() + 1), c.events);
        EXPECT_EQ(Parse(c.stream, 1), c.events);
        // Cutting at every point reads the whole stream once for each cut, which for the stream of
        // 100000 IACs would be some ten thousand million bytes. The streams of about 260 bytes
        // stay below the limit and are cut everywhere.
        if (c.stream.size() > 1000)
            continue;
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
            Parser parser;
            Trace trace;
            parser.Feed(c.stream.data(), cut, trace);
            parser.Feed(c.stream.data() + cut, c.stream.size() - cut, trace);
            ASSERT_EQ(trace.events, c.events) << "cut after " << cut << " bytes";
        }
    }
}

// What we write, the parser reads back as it was: every byte value as
// data, and a payload full of IACs.
TEST(TelnetEncoding, DoublesEveryIacAndReadsBackUnchanged) {
    Bytes every;
    for (int value = 0; value < 256; ++value)
        every.push_back(static_cast<unsigned char>(value));
    Bytes stream;
    AppendData(stream, every.data(), every.size());
    // 256 values and one extra byte, because only 255 is doubled. As 255 is the last value, the
    // doubled pair ends the stream.
    EXPECT_EQ(stream.size(), 257u);
    EXPECT_EQ((Bytes{stream.end() - 2, stream.end()}), (Bytes{IAC, IAC}));

    AppendNegotiation(stream, Verb::Dont, 44);
    AppendSubnegotiation(stream, 44, 101, {IAC, 0, IAC});
    // The first 257 bytes are the data checked above. In the payload both 255s are doubled, while
    // the IACs that frame the commands stay single.
    EXPECT_EQ((Bytes{stream.begin() + 257, stream.end()}),
              (Bytes{IAC, DONT, 44, IAC, SB, 44, 101, IAC, IAC, 0, IAC, IAC, IAC, SE}));

    Parser parser;
    Trace trace;
    parser.Feed(stream.data(), stream.size(), trace);
    // Fatal, because the lines below index the three events.
    ASSERT_EQ(trace.events.size(), 3u);
    Trace expected;
    // The expected text is made by the same Trace, so the 256 values need not be spelled out here.
    expected.Data(every.data(), every.size());
    EXPECT_EQ(trace.events[0], expected.events[0]);
    EXPECT_EQ(trace.events[1], "DONT 44");
    EXPECT_EQ(trace.events[2], "SB 44 [101 255 0 255]");
}

} // namespace
} // namespace tcomcat::telnet
