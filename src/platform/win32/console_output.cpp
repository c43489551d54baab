// The standard output stream's part of the console vocabulary, on the run-time
// library's own stdout.
#include "platform/win32/api.h"

namespace platform {

// The run-time library has no call that drops a stream's pending output, so
// the buffer is emptied in place, under the stream's own lock: the stream is
// left as its own fflush leaves it (nothing from _base to _ptr, no room
// counted), without the write.
void fdiscard(std::FILE *stream) {
    _lock_file(stream);
    stream->_ptr = stream->_base;
    stream->_cnt = 0;
    _unlock_file(stream);
}

} // namespace platform
