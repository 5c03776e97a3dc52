// Tests of the one retry rule with real interruptions: a read or a write of a
// pipe waits in the host on a thread of its own, and the test interrupts it
// again and again (a signal on POSIX; on Windows the cancel of its I/O, as the
// console's break handler cancels it), with the break flag as each case sets
// it. The call either goes on, and ends when the pipe lets it, or ends with
// kInterrupted. A call that does not end as it should is let go by the test,
// so a fault fails the case instead of holding it.
#include "platform/interruption.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/break_flag.h"
#include "platform/file_system.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace vormakel::platform {
namespace {

using namespace std::chrono_literals;

// How an interrupted call came out.
enum class Outcome {
  kGoesOn,       // it waited on, and ended when the pipe let it
  kInterrupted,  // it ended at the interruption with kInterrupted
  kDeviceFault,  // it ended with kIoError: no break was behind the cancel
};

// What an interrupted call with no break behind it does: on POSIX a signal
// is retried past; on Windows only a break cancels I/O, so a cancel without
// one is a device fault.
#if defined(_WIN32)
constexpr Outcome kNoBreak = Outcome::kDeviceFault;
#else
constexpr Outcome kNoBreak = Outcome::kGoesOn;
#endif

const char* Name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kGoesOn: return "goes on";
    case Outcome::kInterrupted: return "interrupted";
    case Outcome::kDeviceFault: return "device fault";
  }
  return "?";
}

// The break flag as a case needs it: `counted` breaks so far, the last one
// still pending or acted on.
void SetBreaks(unsigned counted, bool pending) {
  detail::breaks_counted.store(counted);
  detail::break_requested.store(pending);
}

#if defined(_WIN32)
void Interrupt(HANDLE thread) { ::CancelSynchronousIo(thread); }
#else
std::atomic<int> signals_taken{0};
extern "C" void OnTestSignal(int /*signal*/) { ++signals_taken; }
#endif

// A call made on a thread of its own, for the test to interrupt.
class InterruptedCall {
 public:
  explicit InterruptedCall(std::function<void()> call)
      : thread_([this, call = std::move(call)] {
#if defined(_WIN32)
          ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                            ::GetCurrentProcess(), &handle_, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
#endif
          started_ = true;
          call();
          returned_ = true;
        }) {
    while (!started_) std::this_thread::yield();
  }
  ~InterruptedCall() {
    thread_.join();
#if defined(_WIN32)
    ::CloseHandle(handle_);
#endif
  }
  InterruptedCall(const InterruptedCall&) = delete;
  InterruptedCall& operator=(const InterruptedCall&) = delete;

  /// Interrupts the call every few milliseconds for `period`, or until it
  /// has returned; tells whether it has.
  bool InterruptFor(std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (!returned_ && std::chrono::steady_clock::now() < end) {
#if defined(_WIN32)
      Interrupt(handle_);
#else
      ::pthread_kill(thread_.native_handle(), SIGUSR1);
#endif
      std::this_thread::sleep_for(2ms);
    }
    return returned_;
  }

  /// Waits up to `period` for the call to return; tells whether it has.
  bool WaitFor(std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (!returned_ && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    return returned_;
  }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> returned_{false};
#if defined(_WIN32)
  HANDLE handle_ = nullptr;
#endif
  std::thread thread_;
};

struct Case {
  const char* name;
  unsigned breaks;
  bool pending;
  Outcome outcome;
};

class InterruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, kCapacity));
    read_end_ = reinterpret_cast<FileHandle>(read_end);
    write_end_ = reinterpret_cast<FileHandle>(write_end);
#else
    // No SA_RESTART: a call that the signal interrupts returns EINTR.
    struct sigaction action {};
    action.sa_handler = OnTestSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved_), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    read_end_ = ends[0];
    write_end_ = ends[1];
#if defined(F_SETPIPE_SZ)
    ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, kCapacity), 0);
#endif
#endif
  }

  void TearDown() override {
    SetBreaks(0, false);
    host_.Close(read_end_);
    host_.Close(write_end_);
#if !defined(_WIN32)
    ::sigaction(SIGUSR1, &saved_, nullptr);
#endif
  }

  // Reads everything the pipe holds up to `size` bytes, waiting for them.
  std::string Drain(std::size_t size) {
    std::string bytes;
    std::vector<char> block(size);
    while (bytes.size() < size) {
      std::size_t got = 0;
      if (host_.Read(read_end_, block.data(), size - bytes.size(), &got) !=
              FileError::kNone ||
          got == 0) {
        break;
      }
      bytes.append(block.data(), got);
    }
    return bytes;
  }

  // What the pipe holds before a write waits for its reader; the writes
  // are larger.
  static constexpr int kCapacity = 4096;

  FileSystem& host_ = HostFileSystem();
  FileHandle read_end_ = kNoHandle;
  FileHandle write_end_ = kNoHandle;
#if !defined(_WIN32)
  struct sigaction saved_ {};
#endif
};

// A read waits for the pipe's writer. A pending break ends it at once; a
// break acted on already, or a signal with no break, does not.
TEST_F(InterruptionTest, ReadEndsAtAPendingBreak) {
  const Case cases[] = {
      {"no break", 0, false, kNoBreak},
      {"a break pending", 1, true, Outcome::kInterrupted},
      {"a break acted on", 1, false, Outcome::kGoesOn},
      {"a second break pending", 2, true, Outcome::kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", expected to be " + Name(c.outcome));
    SetBreaks(c.breaks, c.pending);
    FileError error = FileError::kNone;
    char byte = 0;
    std::size_t got = 0;
    {
      InterruptedCall read(
          [&] { error = host_.Read(read_end_, &byte, 1, &got); });
      const bool ended = read.InterruptFor(c.outcome == Outcome::kGoesOn
                                               ? 200ms
                                               : std::chrono::milliseconds(5s));
      EXPECT_EQ(ended, c.outcome != Outcome::kGoesOn);
      // The writer comes: a read still waiting takes its byte.
      std::size_t put = 0;
      ASSERT_EQ(host_.Write(write_end_, "x", 1, &put), FileError::kNone);
      ASSERT_TRUE(read.WaitFor(5s));
    }
    // A read that ended leaves the byte in the pipe.
    if (got == 0) {
      EXPECT_EQ(Drain(1), "x");
    }
    if (c.outcome == Outcome::kGoesOn) {
      EXPECT_EQ(error, FileError::kNone);
      EXPECT_EQ(got, 1U);
      EXPECT_EQ(byte, 'x');
    } else {
      EXPECT_EQ(error, c.outcome == Outcome::kInterrupted
                           ? FileError::kInterrupted
                           : FileError::kIoError);
      EXPECT_EQ(got, 0U);
    }
  }
}

// A write waits for the pipe's reader. A first break does not end it: every
// byte is written once the reader reads. Only a second break ends it, with
// what the pipe took written.
TEST_F(InterruptionTest, WriteEndsOnlyAtASecondBreak) {
  const Case cases[] = {
      {"no break", 0, false, kNoBreak},
      {"a first break pending", 1, true, Outcome::kGoesOn},
      {"a first break acted on", 1, false, Outcome::kGoesOn},
      {"a second break pending", 2, true, Outcome::kInterrupted},
      {"a second break acted on", 2, false, Outcome::kInterrupted},
  };
  std::string bytes(std::size_t{64} * kCapacity, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>('a' + i % 23);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", expected to be " + Name(c.outcome));
    SetBreaks(c.breaks, c.pending);
    FileError error = FileError::kNone;
    std::size_t done = 0;
    std::string read;
    {
      InterruptedCall write([&] {
        error = host_.Write(write_end_, bytes.data(), bytes.size(), &done);
      });
      const bool ended = write.InterruptFor(
          c.outcome == Outcome::kGoesOn ? 200ms
                                        : std::chrono::milliseconds(5s));
      EXPECT_EQ(ended, c.outcome != Outcome::kGoesOn);
      if (ended) {
        read = Drain(done);
      } else {
        // The reader comes: a write still waiting writes the rest.
        read = Drain(bytes.size());
      }
      ASSERT_TRUE(write.WaitFor(5s));
    }
    if (c.outcome == Outcome::kGoesOn) {
      EXPECT_EQ(error, FileError::kNone);
      EXPECT_EQ(done, bytes.size());
    } else {
      EXPECT_EQ(error, c.outcome == Outcome::kInterrupted
                           ? FileError::kInterrupted
                           : FileError::kIoError);
      EXPECT_LT(done, bytes.size());
    }
    EXPECT_EQ(read, bytes.substr(0, done));
  }
}

#if !defined(_WIN32)
// The rule of the calls that wait for nothing a break should end
// (truncating, writing out to the disk) makes them again whatever the
// breaks; shown with a read of a pipe, which can be made to wait.
TEST_F(InterruptionTest, RetryGoesOnAfterEverySignal) {
  SetBreaks(2, true);
  signals_taken = 0;
  ssize_t got = 0;
  char byte = 0;
  {
    InterruptedCall read([&] {
      got = RetryAfterSignal(OnInterrupt::kRetry, [&] {
        return ::read(static_cast<int>(read_end_), &byte, 1);
      });
    });
    EXPECT_FALSE(read.InterruptFor(200ms));
    ASSERT_EQ(::write(static_cast<int>(write_end_), "y", 1), 1);
    ASSERT_TRUE(read.WaitFor(5s));
  }
  EXPECT_GT(signals_taken, 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(byte, 'y');
}
#endif

}  // namespace
}  // namespace vormakel::platform
