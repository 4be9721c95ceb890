/*
 * Sends and receives length-prefixed frames on stream sockets: a 4-byte big-endian length, then
 * the payload. Sending gathers header and payload into one write. Receiving comes in four forms:
 * blocking (msg_recvframe and its text wrappers), bounded by a deadline (RecvTimed), one read per
 * call for event loops (msg_readsome), and bulk transfer (msg_recvtransfer), which peeks and then
 * takes only the bytes up to the empty frame. Text paths check the trailing NUL and trace through
 * TraceLine, which masks the chosen word. Losses go to msg_reportloss, which consults the
 * process-wide NamedPeers map filled by msg_namepeer.
 */
#include "common/msg.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/error.h"
#include "common/evloop.h"
#include "common/mem.h"
#include "common/net.h"
#include "common/trace.h"

namespace {

constexpr std::size_t HEADER = 4;
// The password of a "start" message is its fifth word.
constexpr int START_PASSWORD_WORD = 5;
// What a transfer's receive takes off the connection in one read: at
// first TRANSFER_FIRSTREAD bytes at most, twice as many after a read that
// filled them, up to TRANSFER_READ (a short transfer never needs the most).
constexpr std::size_t TRANSFER_FIRSTREAD = 64 * 1024;
constexpr std::size_t TRANSFER_READ = 1024 * 1024;

// The payload length a frame header gives (big-endian).
std::uint32_t FrameLength(const unsigned char* header) {
  // Reassembles the four header bytes most significant first. For example, the bytes 00 00 01 2C
  // give 300.
  return static_cast<std::uint32_t>(header[0]) << 24 | static_cast<std::uint32_t>(header[1]) << 16 |
         static_cast<std::uint32_t>(header[2]) << 8 | header[3];
}

// Keeps only the low 32 bits. Every caller first checks that length is at most MSG_MAXFRAME, so
// nothing is lost.
void PutFrameLength(unsigned char* header, std::size_t length) {
  header[0] = static_cast<unsigned char>(length >> 24);
  header[1] = static_cast<unsigned char>(length >> 16);
  header[2] = static_cast<unsigned char>(length >> 8);
  header[3] = static_cast<unsigned char>(length);
}

bool Oversized(int fd, std::size_t length) {
  // A frame of exactly MSG_MAXFRAME bytes is accepted; only a longer one is reported and refused.
  if (length <= MSG_MAXFRAME) return false;
  error_report(ERR_WARNING | ERR_SYSTEM, "Message of %zu bytes on connection %d exceeds the limit of %zu bytes\n",
               length, fd, MSG_MAXFRAME);
  return true;
}

bool FirstWordIs(const char* text, const char* word) {
  while (ascii_iswhite(*text)) text++;
  std::size_t length = strlen(word);
  // The word must end at a NUL or white space, so "started" does not count as "start".
  return strncmp(text, word, length) == 0 && (text[length] == '\0' || ascii_iswhite(text[length]));
}

// The text as a trace line shows it: the word at position masked (from 1;
// 0 for none), and the fifth word of a "start" message, replaced by "***".
std::string TraceText(const char* text, int masked) {
  // Word numbers start at 1, so a start of 0 matches no word when the message is not a "start".
  int start = FirstWordIs(text, "start") ? START_PASSWORD_WORD : 0;
  std::string shown;
  int word = 0;
  // White space is copied character by character so the spacing survives. Each word is then either
  // copied or replaced. For example, "start node1 host1 user1 secret1 2 7" shows its fifth word,
  // secret1, as ***.
  for (const char* at = text; *at;) {
    if (ascii_iswhite(*at)) {
      shown += *at++;
      continue;
    }
    word++;
    const char* end = at;
    while (*end && !ascii_iswhite(*end)) end++;
    if (word == masked || word == start) {
      shown += "***";
    } else {
      shown.append(at, end);
    }
    at = end;
  }
  return shown;
}

void TraceLine(const char* direction, int fd, int result, const char* text, int masked) {
  // Returns before TraceText when the trace is off, so no masked copy is built.
  if (!trace_ison()) return;
  // Only a positive result shows the text; 0 and negative results show the number alone, e.g.
  // ":5.rcv:  0".
  if (result > 0) {
    rexcom_trace(":%d.%s: %2d %s\n", fd, direction, result, TraceText(text, masked).c_str());
  } else {
    rexcom_trace(":%d.%s: %2d\n", fd, direction, result);
  }
}

// The peers named with msg_namepeer, and whether their loss was reported.
struct NamedPeer {
  std::string name;
  bool lost = false;
};
// Built on first use and kept for the life of the process, keyed by descriptor. It is shared by
// msg_namepeer, msg_reportloss and every receive path that checks whether a peer is named.
std::map<int, NamedPeer>& NamedPeers() {
  static std::map<int, NamedPeer> peers;
  return peers;
}

int SendText(int fd, const char* text, int masked) {
  // The NUL travels with the text, so "OK" goes out as 3 payload bytes.
  int result = msg_sendbuf(fd, text, strlen(text) + 1);
  TraceLine("snd", fd, result, text, masked);
  return result;
}

int RecvText(int fd, char* buffer, std::size_t size, char** out, int masked) {
  int result = msg_recvbuf(fd, buffer, size, out);
  if (result > 0 && (*out)[result - 1] != '\0') {
    error_report(ERR_WARNING | ERR_SYSTEM,
                 "Message of %d bytes on connection %d is not a text: it lacks its terminating zero byte\n",
                 result, fd);
    // A payload that is too long for buffer was received into a separate block. It is released
    // here so that after -1 the caller has nothing to free.
    if (*out != buffer) mem_free(MEM_TAG, *out);
    *out = buffer;
    result = -1;
  }
  // Every failure, clean close or empty frame leaves *out pointing at a terminated empty text in
  // buffer.
  if (result <= 0 && buffer && size > 0) buffer[0] = '\0';
  TraceLine("rcv", fd, result, *out, masked);
  return result;
}

}  // namespace

int msg_sendbuf(int fd, const void* bytes, std::size_t length) {
  // The limit is checked before anything is written, so a refused payload puts no byte on the
  // connection.
  if (length > MSG_MAXFRAME) {
    error_report(ERR_WARNING | ERR_SYSTEM,
                 "Message of %zu bytes for connection %d exceeds the limit of %zu bytes\n", length,
                 fd, MSG_MAXFRAME);
    return -1;
  }
  unsigned char header[HEADER];
  PutFrameLength(header, length);
  iovec parts[2] = {{header, HEADER}, {const_cast<void*>(bytes), length}};
  // An empty payload sends the header alone, as one part.
  long written = net_writevall(fd, parts, length > 0 ? 2 : 1);
  // Success only when header and payload went out whole. The result is the payload length, without
  // the header, so msg_sendok yields 3.
  return written == static_cast<long>(HEADER + length) ? static_cast<int>(length) : -1;
}

long msg_sendframes(int fd, const void* bytes, std::size_t length, std::size_t block) {
  // A zero block would never shrink left, and a larger block would produce frames the receiver
  // refuses.
  if (block == 0 || block > MSG_MAXFRAME) return -1;
  // Header and payload of each frame side by side, as many frames at a
  // time as one gathered write takes.
  constexpr std::size_t FRAMES = NET_WRITEPARTS / 2;
  unsigned char headers[FRAMES][HEADER];
  iovec parts[2 * FRAMES];
  const char* at = static_cast<const char*>(bytes);
  std::size_t left = length;
  // For example, a length of 10 with a block of 4 gives frames of 4, 4 and 2 bytes. A length of 0
  // sends nothing, not even an empty frame, and returns 0.
  while (left > 0) {
    std::size_t frames = 0;
    std::size_t batch = 0;
    for (; frames < FRAMES && left > 0; ++frames) {
      std::size_t size = left < block ? left : block;
      PutFrameLength(headers[frames], size);
      parts[2 * frames] = {headers[frames], HEADER};
      parts[2 * frames + 1] = {const_cast<char*>(at), size};
      at += size;
      left -= size;
      batch += HEADER + size;
    }
    // A short batch returns -1 even though earlier batches have already gone out.
    if (net_writevall(fd, parts, static_cast<int>(2 * frames)) != static_cast<long>(batch)) return -1;
  }
  return static_cast<long>(length);
}

int msg_send(int fd, const char* text) { return SendText(fd, text, 0); }

int msg_sendmasked(int fd, const char* text, int word) { return SendText(fd, text, word); }

int msg_sendok(int fd) { return msg_send(fd, "OK"); }

int msg_recvframe(int fd, char* buffer, std::size_t size, char** out) {
  *out = buffer;
  unsigned char header[HEADER];
  long got = net_readall(fd, header, HEADER);
  if (got < 0) {
    // A named peer that stopped answering (the receive limit of the
    // connection) or broke the connection is said to have done so.
    if (NamedPeers().count(fd)) msg_reportloss(fd, errno, "inside a message header");
    return -1;
  }
  // Nothing at all was read, so the peer ended between frames.
  if (got == 0) return MSG_CLOSED;
  if (got < static_cast<long>(HEADER)) {
    msg_reportloss(fd, 0, "inside a message header");
    return -1;
  }
  std::uint32_t length = FrameLength(header);
  // An empty frame has no payload to read and leaves *out at buffer.
  if (length == 0) return 0;
  if (Oversized(fd, length)) return -1;
  // A payload of exactly size bytes still fits in buffer; only a longer one gets a block of its
  // own.
  char* target = length > size ? static_cast<char*>(mem_alloc(MEM_TAG, length)) : buffer;
  got = net_readall(fd, target, length);
  if (got != static_cast<long>(length)) {
    if (got >= 0) {
      msg_reportloss(fd, 0, "inside a message");
    } else if (NamedPeers().count(fd)) {
      msg_reportloss(fd, errno, "inside a message");
    }
    // The block is released on failure, so after -1 no block is left to release.
    if (target != buffer) mem_free(MEM_TAG, target);
    return -1;
  }
  *out = target;
  return static_cast<int>(length);
}

namespace {

// Takes n bytes that a peek into buffer showed off the connection: a TCP
// connection drops them unread, any other socket reads them again.
bool Consume(int fd, char* buffer, std::size_t n, bool tcp) {
  while (n > 0) {
    // On TCP, MSG_TRUNC discards the bytes without copying them, so buffer keeps the peeked data.
    // Any other socket reads the same bytes again, into the same positions.
    ssize_t got = recv(fd, buffer, n, tcp ? MSG_TRUNC : 0);
    if (got < 0 && errno == EINTR) continue;
    // An end or an error while taking bytes the peek already showed returns false. The caller then
    // reports the loss with errno.
    if (got <= 0) return false;
    n -= static_cast<std::size_t>(got);
    if (!tcp) buffer += got;
  }
  return true;
}

// Where a transfer's receive stands between two reads: inside a header
// (headerBytes of it read) or inside a payload (payloadLeft bytes due).
struct TransferState {
  unsigned char header[HEADER];
  std::size_t headerBytes = 0;
  std::size_t payloadLeft = 0;
  // Neither inside a header nor inside a payload, so an end of the connection here is clean.
  bool between() const { return headerBytes == 0 && payloadLeft == 0; }
};

// Walks the got bytes in buffer: payload parts go to parts. The bytes that
// belong to the transfer (all of them, or up to the empty frame's header);
// *ended once the empty frame came, *bad at a frame over the limit.
std::size_t ParseTransfer(int fd, TransferState* state, char* buffer, std::size_t got, std::vector<iovec>* parts,
                          bool* ended, bool* bad) {
  std::size_t at = 0;
  while (at < got) {
    // Parts point into buffer and not into copies, so take must use them before buffer is read
    // into again or replaced.
    if (state->payloadLeft > 0) {
      std::size_t take = std::min(state->payloadLeft, got - at);
      parts->push_back({buffer + at, take});
      at += take;
      state->payloadLeft -= take;
      continue;
    }
    // A header may be split across reads. headerBytes carries the count forward, and state->header
    // keeps the bytes already seen.
    std::size_t take = std::min(HEADER - state->headerBytes, got - at);
    std::memcpy(state->header + state->headerBytes, buffer + at, take);
    at += take;
    state->headerBytes += take;
    // A partial header means every byte in got has been used up; the rest comes with the next
    // read.
    if (state->headerBytes < HEADER) break;
    state->headerBytes = 0;
    std::uint32_t length = FrameLength(state->header);
    *ended = length == 0;
    *bad = Oversized(fd, length);
    // The returned count includes the header of the empty or oversized frame. For example, with 12
    // peeked bytes 00 00 00 02 'h' 'i' 00 00 00 00 'X' 'Y', the parse passes "hi" to parts and
    // returns 10, so 'X' and 'Y' stay on the connection.
    if (*ended || *bad) break;
    state->payloadLeft = length;
  }
  return at;
}

}  // namespace

int msg_recvtransfer(int fd, const std::function<void(const iovec* parts, int count)>& take) {
  // Each read peeks at what has come, and only the bytes up to the empty
  // frame are then taken off the connection.
  int protocol = 0;
  socklen_t length = sizeof protocol;
  // When getsockopt fails, the socket is treated as not TCP, and Consume reads the bytes again
  // instead of discarding them.
  bool tcp = getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
  std::size_t size = TRANSFER_FIRSTREAD;
  std::unique_ptr<char[]> buffer(new char[size]);
  std::vector<iovec> parts;
  TransferState state;
  for (;;) {
    // A peek leaves the bytes in place, so only what ParseTransfer counts is then taken off the
    // connection.
    ssize_t got = recv(fd, buffer.get(), size, MSG_PEEK);
    if (got < 0 && errno == EINTR) continue;
    // The place is read from the state before this read is parsed, since the failure happens
    // before any new bytes.
    const char* where = state.payloadLeft > 0 ? "inside a message" : "inside a message header";
    if (got == 0 && state.between()) return MSG_CLOSED;
    if (got == 0) {
      msg_reportloss(fd, 0, where);
      return -1;
    }
    if (got < 0) {
      if (NamedPeers().count(fd)) msg_reportloss(fd, errno, where);
      return -1;
    }
    parts.clear();
    bool ended = false;
    bool bad = false;
    std::size_t used = ParseTransfer(fd, &state, buffer.get(), static_cast<std::size_t>(got), &parts, &ended, &bad);
    // The bytes are taken before take runs. Consume leaves the peeked bytes in buffer, so the
    // parts stay valid.
    if (!Consume(fd, buffer.get(), used, tcp)) {
      msg_reportloss(fd, errno, where);
      return -1;
    }
    // Payloads that came before an oversized header are still delivered before the -1.
    if (!parts.empty()) take(parts.data(), static_cast<int>(parts.size()));
    if (bad) return -1;
    if (ended) return 0;
    // The buffer grows only after a peek filled it completely, doubling from 64 KiB through 128,
    // 256 and 512 KiB to 1 MiB. Replacing it is safe because all earlier parts have already been
    // passed to take.
    if (static_cast<std::size_t>(got) == size && size < TRANSFER_READ) {
      size *= 2;
      buffer.reset(new char[size]);
    }
  }
}

int msg_recvbuf(int fd, char* buffer, std::size_t size, char** out) {
  int result = msg_recvframe(fd, buffer, size, out);
  // A clean close looks the same as an empty frame here; msg_recvframe keeps the two apart.
  return result == MSG_CLOSED ? 0 : result;
}

int msg_recv(int fd, char* buffer, std::size_t size, char** out) {
  return RecvText(fd, buffer, size, out, 0);
}

int msg_recvmasked(int fd, char* buffer, std::size_t size, char** out, int word) {
  return RecvText(fd, buffer, size, out, word);
}

int msg_recvok(int fd) {
  char buffer[16];
  char* reply;
  // "OK" with its NUL takes 3 of the 16 bytes. Any reply over 16 bytes lands in a block and cannot
  // count as OK.
  int result = msg_recv(fd, buffer, sizeof buffer, &reply);
  bool ok = result > 0 && reply == buffer && strcmp(reply, "OK") == 0;
  // On a failure, RecvText has already put reply back to buffer, so only a block from a successful
  // long receive is freed here.
  if (reply != buffer) mem_free(MEM_TAG, reply);
  return ok ? 0 : -1;
}

namespace {

int RecvTimed(int fd, char* buffer, std::size_t size, long long deadlineMs, int masked) {
  if (size > 0) buffer[0] = '\0';
  unsigned char header[HEADER];
  long got = net_readby(fd, header, HEADER, deadlineMs);
  int result;
  if (got == 0) {
    result = MSG_CLOSED;
  } else if (got != static_cast<long>(HEADER)) {
    msg_reportloss(fd, got >= 0 ? 0 : errno, "inside a message header");
    result = -1;
  } else {
    std::uint32_t length = FrameLength(header);
    // The frame is refused before its payload is read, so nothing is allocated. The payload bytes
    // are left unread on the connection.
    if (length > size) {
      error_report(ERR_WARNING | ERR_SYSTEM,
                   "Message of %lu bytes on connection %d exceeds the %zu bytes expected\n",
                   static_cast<unsigned long>(length), fd, size);
      result = -1;
    } else if (length == 0) {
      result = 0;
    } else if (long body = net_readby(fd, buffer, length, deadlineMs); body != static_cast<long>(length)) {
      msg_reportloss(fd, body >= 0 ? 0 : errno, "inside a message");
      result = -1;
    } else if (buffer[length - 1] != '\0') {
      error_report(ERR_WARNING | ERR_SYSTEM,
                   "Message of %lu bytes on connection %d is not a text: it lacks its "
                   "terminating zero byte\n",
                   static_cast<unsigned long>(length), fd);
      result = -1;
    } else {
      result = static_cast<int>(length);
    }
  }
  if (result <= 0 && size > 0) buffer[0] = '\0';
  // A clean close is traced as 0, just as the other receives show it.
  TraceLine("rcv", fd, result == MSG_CLOSED ? 0 : result, buffer, masked);
  return result;
}

}  // namespace

void msg_namepeer(int fd, const char* name) {
  if (name) {
    // Naming a descriptor again clears lost, so a loss on the newly named peer is reported afresh.
    NamedPeers()[fd] = NamedPeer{name, false};
  } else {
    NamedPeers().erase(fd);
  }
}

void msg_reportloss(int fd, int error, const char* where) {
  // The caller may still look at errno, as the receive left it.
  struct KeepErrno {
    // Saves errno on entry; the destructor restores it on every return, whatever error_report and
    // strerror did to it.
    int saved = errno;
    ~KeepErrno() { errno = saved; }
  } keep;
  // Timeouts and would-block results both count as a peer that stopped answering.
  bool stopped = error == ETIMEDOUT || error == EAGAIN || error == EWOULDBLOCK;
  auto named = NamedPeers().find(fd);
  if (named == NamedPeers().end()) {
    if (error == 0) {
      error_report(ERR_WARNING | ERR_SYSTEM, "Connection %d: the peer closed the connection %s\n", fd, where);
    } else if (stopped) {
      error_report(ERR_WARNING | ERR_SYSTEM, "Connection %d: the peer stopped answering\n", fd);
    } else {
      error_report(ERR_WARNING | ERR_SYSTEM, "Connection %d failed %s: %s\n", fd, where, strerror(error));
    }
    return;
  }
  // What the user reads: who, and what became of the connection; once.
  if (named->second.lost) return;
  named->second.lost = true;
  const char* name = named->second.name.c_str();
  if (error == 0) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "%s closed the connection\n", name);
  } else if (stopped) {
    error_report(ERR_NOTICE | ERR_SYSTEM, "%s stopped answering\n", name);
  } else {
    error_report(ERR_NOTICE | ERR_SYSTEM, "%s broke off the connection: %s\n", name, strerror(error));
  }
}

int msg_recvtimed(int fd, char* buffer, std::size_t size, long long deadlineMs) {
  return RecvTimed(fd, buffer, size, deadlineMs, 0);
}

int msg_recvtimedmasked(int fd, char* buffer, std::size_t size, long long deadlineMs, int word) {
  return RecvTimed(fd, buffer, size, deadlineMs, word);
}

int msg_recvtimedstring(int fd, std::string* text, std::size_t limit, long long deadlineMs, int word) {
  MsgReader reader;
  for (;;) {
    // A wait that ends at the deadline or fails returns -1. A frame that was partly read is
    // dropped along with the local reader.
    if (ev_waitfd(fd, EV_READ, deadlineMs) <= 0) return -1;
    int result = msg_readsome(&reader, fd, limit, word);
    if (result == MSG_PARTIAL) continue;
    // The payload is moved out only for a complete text. Any other result leaves *text unchanged.
    if (result > 0) *text = std::move(reader.payload);
    return result;
  }
}

int msg_readsome(MsgReader* reader, int fd, std::size_t limit, int masked) {
  std::size_t wanted;
  char* into;
  // In the header phase, only the missing header bytes are asked for. In the payload phase, only
  // the rest of the frame is asked for, so a read never goes past the current frame.
  if (reader->headerbytes < HEADER) {
    wanted = HEADER - reader->headerbytes;
    into = reinterpret_cast<char*>(reader->header) + reader->headerbytes;
  } else {
    wanted = reader->length - reader->payload.size();
    // The payload grows to its full length to provide room for the read, then shrinks back to what
    // actually arrived. For example, with length 10 and 4 bytes held, wanted is 6; a read of 3
    // leaves size 10 - 6 + 3 = 7.
    reader->payload.resize(reader->length);
    into = reader->payload.data() + (reader->length - wanted);
  }
  long got = read(fd, into, wanted);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    // A read that made no progress undoes the temporary growth, so payload.size() still counts the
    // bytes received.
    if (reader->headerbytes == HEADER) reader->payload.resize(reader->length - wanted);
    return MSG_PARTIAL;
  }
  // Only a reader that holds no header byte is between frames. A close anywhere else, including
  // within the payload, is -1.
  bool between = reader->headerbytes == 0;
  if (got <= 0) {
    int result = got == 0 && between ? MSG_CLOSED : -1;
    TraceLine("rcv", fd, result == MSG_CLOSED ? 0 : -1, "", masked);
    return result;
  }
  // The start time is stamped on the first byte of a frame, so a caller can measure how long a
  // frame has taken.
  if (between) reader->started = ev_nowms();
  if (reader->headerbytes < HEADER) {
    reader->headerbytes += static_cast<std::size_t>(got);
    if (reader->headerbytes < HEADER) return MSG_PARTIAL;
    reader->length = FrameLength(reader->header);
    reader->payload.clear();
    // An empty frame is refused here, because a text needs at least its NUL. msg_recv, in
    // contrast, returns 0 for one.
    if (reader->length == 0 || reader->length > limit) {
      error_report(ERR_WARNING | ERR_SYSTEM,
                   "Message of %zu bytes on connection %d is empty or exceeds the %zu bytes allowed\n",
                   reader->length, fd, limit);
      TraceLine("rcv", fd, -1, "", masked);
      return -1;
    }
    return MSG_PARTIAL;
  }
  reader->payload.resize(reader->length - wanted + static_cast<std::size_t>(got));
  if (reader->payload.size() < reader->length) return MSG_PARTIAL;
  int result = static_cast<int>(reader->length);
  // The reader is made ready for the next frame before the NUL check, so a text that fails the
  // check does not block the frames after it.
  reader->headerbytes = 0;
  reader->started = 0;
  if (reader->payload.back() != '\0') {
    error_report(ERR_WARNING | ERR_SYSTEM,
                 "Message of %d bytes on connection %d is not a text: it lacks its terminating "
                 "zero byte\n",
                 result, fd);
    TraceLine("rcv", fd, -1, "", masked);
    return -1;
  }
  TraceLine("rcv", fd, result, reader->payload.c_str(), masked);
  return result;
}
