// A FIFO fed in chunks of chosen sizes, for reading inputs as a stream.
#ifndef TESTSUPPORT_FIFO_FEED_H_
#define TESTSUPPORT_FIFO_FEED_H_

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace vormakel::testsupport {

/// A FIFO made under `name`, and a thread that writes `bytes` into it for
/// whoever opens it for reading. The bytes go in chunks of the sizes in
/// `chunks`, taken in turn; each chunk is written only when the reader has
/// taken every byte before it, so one read sees at most one chunk. After the
/// last byte the writer closes its end, which the reader sees as the end of
/// the input. POSIX hosts only.
class FifoFeed {
 public:
  FifoFeed(std::string name, std::string bytes,
           std::vector<std::size_t> chunks);
  /// Stops the writer, also when the reader left before the end or never
  /// came, and removes the FIFO.
  ~FifoFeed();
  FifoFeed(const FifoFeed&) = delete;
  FifoFeed& operator=(const FifoFeed&) = delete;

 private:
  void Write();

  std::string name_;
  std::string bytes_;
  std::vector<std::size_t> chunks_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

}  // namespace vormakel::testsupport

#endif  // TESTSUPPORT_FIFO_FEED_H_
