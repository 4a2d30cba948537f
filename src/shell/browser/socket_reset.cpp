/*
 * Uses SO_LINGER with a zero timeout to turn close into a reset, and SIOCOUTQ to count
 * unacknowledged bytes; a failed query counts as none.
 */
#include "shell/browser/socket_reset.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace tollbrook::shell {

void reset_on_close(int fd) {
  const linger reset{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

bool has_unacknowledged_bytes(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0;
}

}  // namespace tollbrook::shell
