#pragma once

// Letting go of what the kernel still queues for a client that does not read.

namespace tollbrook::shell {

// Makes the close of `fd` a reset: the kernel drops what it has not sent
// instead of keeping it for a client that may never read it.
void reset_on_close(int fd);

// True when bytes written to `fd` have not all been acknowledged yet.
bool has_unacknowledged_bytes(int fd);

}  // namespace tollbrook::shell
