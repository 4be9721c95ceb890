// Length-prefixed messages on stream sockets. A frame is a 4-byte big-endian
// payload length followed by the payload. A text message travels with its
// terminating NUL; an empty frame ends a file transfer; "OK" acknowledges.
//
// Text messages sent and received here are written to the message trace
// (common/trace.h) with any password word shown as "***".
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct iovec;

// The largest payload a frame may carry; longer frames are refused on both
// sides.
constexpr std::size_t MSG_MAXFRAME = 1024 * 1024;
// msg_recvframe: the connection ended cleanly before a frame began.
constexpr int MSG_CLOSED = -2;

// Sends one frame, its header and payload in one gathered write, nothing
// copied: the payload length on success, -1 on failure (also for a payload
// longer than MSG_MAXFRAME).
int msg_sendbuf(int fd, const void* bytes, std::size_t length);
// Sends length bytes as consecutive frames of block bytes each (the last one
// shorter), many frames to a write: length, or -1 on failure (also for a
// block of 0 or longer than MSG_MAXFRAME).
long msg_sendframes(int fd, const void* bytes, std::size_t length, std::size_t block);
// Sends text with its NUL as one frame and traces it; msg_sendbuf's result.
int msg_send(int fd, const char* text);
// msg_send whose trace line shows the word at position word (from 1) as "***".
int msg_sendmasked(int fd, const char* text, int word);
int msg_sendok(int fd);

// Receives one frame into buffer (size bytes; may be null with size 0).
// *out is set to buffer, or to a new block of exactly the payload's length
// (from mem_alloc, which the caller releases with mem_free) when the payload
// does not fit. Result: the payload length; 0 for an empty frame or when the
// peer closed the connection before a frame; -1 on an error, a frame longer
// than MSG_MAXFRAME, or a connection that ended inside a frame. After -1 no
// block is left to release (*out is buffer).
int msg_recvbuf(int fd, char* buffer, std::size_t size, char** out);
// msg_recvbuf that tells an empty frame (0) from a closed connection
// (MSG_CLOSED).
int msg_recvframe(int fd, char* buffer, std::size_t size, char** out);
// Receives the data frames of a file transfer up to and with the empty frame
// that ends it, many frames to a read, yet never a byte past that empty
// frame: what follows it stays for the next receive. The payloads go to take
// in order, in batches of parts. 0 after the empty frame; MSG_CLOSED when
// the peer closed the connection where a frame was to begin; -1 on an error,
// a frame longer than MSG_MAXFRAME or an end inside a frame (reported as
// msg_recvframe reports them).
int msg_recvtransfer(int fd, const std::function<void(const iovec* parts, int count)>& take);
// Receives one text message and traces it. As msg_recvbuf, and a payload that
// does not end in its NUL is -1: *out is then always a terminated text.
int msg_recv(int fd, char* buffer, std::size_t size, char** out);
// msg_recv whose trace line shows the word at position word as "***".
int msg_recvmasked(int fd, char* buffer, std::size_t size, char** out, int word);
// 0 when the next message is "OK", -1 otherwise (any longer reply's block is
// released).
int msg_recvok(int fd);

// Receives one text message that must arrive whole before the absolute
// deadline (the clock of ev_nowms) and fit size bytes with its NUL; nothing is
// allocated. The payload length, 0 for an empty frame, MSG_CLOSED when the
// peer closed before a frame began, or -1 on an error, the deadline, a longer
// frame or a payload that is not a text. Traced as msg_recv.
int msg_recvtimed(int fd, char* buffer, std::size_t size, long long deadlineMs);
// msg_recvtimed whose trace line shows the word at position word as "***".
int msg_recvtimedmasked(int fd, char* buffer, std::size_t size, long long deadlineMs, int word);

// Receives one text message of any length up to limit bytes (its NUL
// included) into *text, whole before the absolute deadline. The payload
// length, MSG_CLOSED when the peer closed before a frame began, or -1 on an
// error, the deadline, an empty or longer frame, or a payload that is not a
// text. Traced as msg_recv, the word at position word shown as "***".
int msg_recvtimedstring(int fd, std::string* text, std::size_t limit, long long deadlineMs, int word);

// Names the peer of a connection for the reports of this layer, as a
// sentence would begin ("The job server on host \"H\""): a peer that stops
// answering, closes the connection or breaks it where more was due is then
// reported by that name, once for the connection, instead of by the
// connection's number. Null forgets the name; forget it before fd is closed.
void msg_namepeer(int fd, const char* name);
// Reports how the connection fd failed where more was due: error 0 when
// the peer closed it, ETIMEDOUT, EAGAIN or EWOULDBLOCK when it stopped
// answering (a deadline, or the connection's silent-peer limits), any
// other errno when it broke; where says in what ("inside a message"),
// shown for an unnamed peer only. A named peer is reported once.
void msg_reportloss(int fd, int error, const char* where);

// Incremental receipt of text messages for event loops: each call reads what
// has arrived on a readable descriptor, never past the end of the current
// frame (so bytes that follow stay for whoever reads the connection next).
struct MsgReader {
  unsigned char header[4];
  std::size_t headerbytes = 0;
  std::string payload;
  std::size_t length = 0;      // the current frame's payload length, once known
  long long started = 0;       // ev_nowms() when the current frame began; 0 between frames
};
// Result of msg_readsome while the frame is not complete.
constexpr int MSG_PARTIAL = -3;
// Reads from fd into reader (one read call). The payload length when a text
// message is complete (its text in reader->payload, NUL included; traced as
// msg_recv, the word at position masked shown as "***", 0 for none; the
// reader is ready for the next frame), MSG_PARTIAL while it is not,
// MSG_CLOSED when the peer closed between frames, or -1 on an error, an end
// inside a frame, an empty frame, a frame longer than limit bytes or a
// payload that is not a text.
int msg_readsome(MsgReader* reader, int fd, std::size_t limit, int masked);
