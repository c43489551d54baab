// Answers the modem-line requests (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC)
// that a pseudo-terminal refuses, on the constructing thread, while the
// object lives: all lines read as off and changes succeed. Every other
// request, and every request of other threads, goes to the system as made.
#ifndef TCOM_BENCH_MODEM_LINES_H
#define TCOM_BENCH_MODEM_LINES_H

namespace bench {

class AnswerModemLines {
public:
    AnswerModemLines();
    ~AnswerModemLines();

    AnswerModemLines(const AnswerModemLines &) = delete;
    AnswerModemLines &operator=(const AnswerModemLines &) = delete;
};

} // namespace bench

#endif
