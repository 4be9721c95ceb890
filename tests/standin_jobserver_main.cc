// A stand-in for the job server in the node tests, installed on the node
// hosts as "ovtjobserver": "-r CHANNEL -s TASK". It answers each message on
// the task connection: "pwd" with its working directory, "detach N" ends it;
// anything else is echoed back. At its end it sends "exit 0" on its channel.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/msg.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "-r") != 0 || std::strcmp(argv[3], "-s") != 0) return 2;
  int channel = std::atoi(argv[2]);
  int task = std::atoi(argv[4]);
  char text[1024];
  char* got = text;
  while (msg_recv(task, text, sizeof text, &got) > 0 && got == text) {
    if (std::strncmp(text, "detach", 6) == 0) break;
    if (std::strcmp(text, "pwd") == 0) {
      char cwd[1024];
      msg_send(task, getcwd(cwd, sizeof cwd) ? cwd : "?");
    } else {
      msg_send(task, (std::string("echo ") + text).c_str());
    }
  }
  close(task);
  msg_send(channel, "exit 0");
  return 0;
}
