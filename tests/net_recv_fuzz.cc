// Feeds arbitrary bytes to the receiving side of a channel: the first byte
// chooses text messages alone or file transfers each followed by a message
// (what a transfer leaves on the connection must be the next message), the
// rest arrives on the wire. Every receive must end with a result, never a
// crash or a leak.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "common/mem.h"
#include "common/msg.h"
#include "common/net.h"
#include "daemons/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int fds[2];
  if (net_socketpair(fds) != 0) return 0;
  bool transfer = data[0] & 1;
  std::thread writer([&] {
    net_writeall(fds[0], data + 1, size - 1);
    close(fds[0]);
  });
  if (transfer) {
    char buffer[16];
    char* message;
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    while (sink >= 0 && fs_recvdata(fds[1], sink) >= 0 && msg_recv(fds[1], buffer, sizeof buffer, &message) > 0) {
      if (message != buffer) mem_free(MEM_TAG, message);
      sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
  } else {
    char buffer[16];
    char* message;
    while (msg_recv(fds[1], buffer, sizeof buffer, &message) > 0) {
      if (message != buffer) mem_free(MEM_TAG, message);
    }
  }
  writer.join();
  close(fds[1]);
  return 0;
}
