// vormakel-check's report: diagnostics, counts of a kind, the summary.
#include "check/report.h"

#include <algorithm>
#include <utility>

#include "platform/console.h"

namespace vormakel::check {

namespace {

constexpr const char* kTrapNames[] = {
#define VORMAKEL_TRAP_NAME(name, text) text,
    VORMAKEL_TRAPS(VORMAKEL_TRAP_NAME)
#undef VORMAKEL_TRAP_NAME
};

#if defined(_WIN32)
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

void WriteLine(const std::string& line) {
  platform::WriteStdout(line);
  platform::WriteStdout(kLineEnd);
}

}  // namespace

std::string Counted(std::uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " ";
  text += noun;
  if (count != 1) text += "s";
  return text;
}

void Report::Add(Trap trap, const Position& at, std::string text,
                 bool error) {
  const auto kind = static_cast<std::size_t>(trap);
  if (counts_[kind]++ < kShown) {
    entries_.push_back({at, trap, error, std::move(text)});
  }
}

bool Report::Empty() const { return entries_.empty(); }

void Report::Write(std::string_view summary) const {
  std::vector<const Entry*> order;
  order.reserve(entries_.size());
  for (const Entry& entry : entries_) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const Entry* a, const Entry* b) {
                     return a->at.offset < b->at.offset;
                   });
  for (const Entry* entry : order) {
    WriteLine(name_ + ":" + std::to_string(entry->at.line) + ":" +
              std::to_string(entry->at.column) +
              (entry->error ? ": error: " : ": warning: ") +
              entry->text);
  }
  for (std::size_t kind = 0; kind < kTrapKinds; ++kind) {
    if (counts_[kind] <= kShown) continue;
    WriteLine(name_ + ": note: " + std::to_string(counts_[kind]) + " of \"" +
              kTrapNames[kind] + "\" in all, the first " +
              std::to_string(kShown) + " shown");
  }
  WriteLine(name_ + ": " + std::string(summary));
}

}  // namespace vormakel::check
