// A FIFO fed in chunks of chosen sizes, for reading inputs as a stream.
#include "testsupport/fifo_feed.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace vormakel::testsupport {

FifoFeed::FifoFeed(std::string name, std::string bytes,
                   std::vector<std::size_t> chunks)
    : name_(std::move(name)), bytes_(std::move(bytes)),
      chunks_(std::move(chunks)) {
  if (chunks_.empty() ||
      std::find(chunks_.begin(), chunks_.end(), 0) != chunks_.end()) {
    throw std::invalid_argument("chunks must be given, none empty");
  }
  ::unlink(name_.c_str());
  if (::mkfifo(name_.c_str(), 0600) != 0) {
    throw std::runtime_error("no FIFO " + name_);
  }
  writer_ = std::thread([this] { Write(); });
}

FifoFeed::~FifoFeed() {
  stop_ = true;
  writer_.join();
  ::unlink(name_.c_str());
}

void FifoFeed::Write() {
  // A reader that leaves early makes the next write fail with EPIPE; the
  // signal that comes with it is kept from ending the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // Opened without blocking, so that the writer never waits for a reader
  // that does not come; it tries again until one is there.
  int fd = -1;
  while (!stop_) {
    fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) break;
    std::this_thread::yield();
  }
  if (fd < 0) return;
  // Writes wait for the reader from here on; where they cannot be made to,
  // nothing is written, and the reader meets the end at once.
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes_.size() && !stop_; ++i) {
    const std::size_t end =
        std::min(bytes_.size(), at + chunks_[i % chunks_.size()]);
    while (at < end) {
      const ssize_t put = ::write(fd, bytes_.data() + at, end - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    if (at < end) break;  // the reader has gone
    // The next chunk waits until the reader has taken this one.
    int unread = 0;
    while (!stop_ && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) {
      std::this_thread::yield();
    }
  }
  ::close(fd);
}

}  // namespace vormakel::testsupport
