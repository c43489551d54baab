// A program on a pipe pair, as the exec: endpoint bridges it.
//
// The program's exit ends the link: Carrier turns 0 and Abort is set, from
// the thread that sees the exit, so that a write the program will never read
// stops instead of being tried again forever. What the program wrote before
// it exited can still be read.
#ifndef TCOMCAT_CHILD_PIPE_H
#define TCOMCAT_CHILD_PIPE_H

#include <string>

#include "system.h"
#include "tcom/pipe.h"

namespace tcomcat {

class ChildPipe : public TPipe {
public:
    ~ChildPipe() override;

    // Creates the pipes and starts `command` on their far ends.
    bool Start(const std::string &command, std::string &error);
    // Closes our ends, so the program sees its input end, waits a little for
    // it to exit (ending it otherwise) and returns its exit status.
    int Finish();
    // Once finished: whether the program exited by itself, rather than
    // being ended by us.
    bool ExitedByItself() const { return exitedByItself_; }

    unsigned short BytesReady() override;
    unsigned short Carrier() override;

private:
    static void Exited(void *self);

    sys::Child child_;
    bool started_ = false;
    bool exitedByItself_ = false;
    int status_ = 0;
};

} // namespace tcomcat

#endif
