// Micro-benchmarks of the field reader and the record copy on files in memory.
//
//   field_reader_bench [benchmark flags] [DIR]
//
// DIR holds SIMPLE.CSV and LONG.CSV as bench/generate.py writes them; it
// should be on a memory file system (/dev/shm) so that the figures are the
// reader's own and not the disk's. Without DIR, the inputs are generated
// into a fresh directory under /dev/shm and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "base/failure.h"
#include "base/file_table.h"
#include "converter/record_copy.h"
#include "converter/text_input.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kShapes[] = {"simple", "long"};
constexpr int kGeneratedMegabytes = 8;

fs::path input_dir;

fs::path InputFor(const std::string& shape) {
  std::string name;
  for (const char c : shape) name += static_cast<char>(c - 'a' + 'A');
  return input_dir / (name + ".CSV");
}

// A failure leaves the file table as the run left it; empty it so that the
// next benchmark can open its files under the same numbers.
void Fail(benchmark::State& state, const vormakel::base::Failure& failure) {
  vormakel::base::OpenFiles().CloseAll();
  state.SkipWithError(
      ("failure " + std::to_string(static_cast<int>(failure.number())))
          .c_str());
}

// Reads every field of the file, as the record copy does, and nothing else.
void ReadAllFields(benchmark::State& state, const std::string& shape) {
  const fs::path path = InputFor(shape);
  const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
  std::int64_t fields = 0;
  try {
    for (auto _ : state) {
      vormakel::converter::TextInput& input =
          vormakel::converter::OpenForReading(
              vormakel::platform::HostFileSystem(), path, 1);
      while (!vormakel::converter::AtEnd(input)) {
        const std::string_view field = vormakel::converter::ReadFieldView(input);
        benchmark::DoNotOptimize(field.data());
        ++fields;
      }
      vormakel::converter::CloseFile(input);
    }
  } catch (const vormakel::base::Failure& failure) {
    Fail(state, failure);
    return;
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["fields"] = benchmark::Counter(
      static_cast<double>(fields), benchmark::Counter::kIsRate);
}

// The whole copy: reading, the blank test and writing the lines to a file
// beside the input, which is removed before each round.
void CopyAllRecords(benchmark::State& state, const std::string& shape) {
  const fs::path path = InputFor(shape);
  const fs::path out = input_dir / "OUT.TXT";
  const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
  try {
    for (auto _ : state) {
      state.PauseTiming();
      fs::remove(out);
      state.ResumeTiming();
      vormakel::converter::CopyRecords(vormakel::platform::HostFileSystem(),
                                       path, out);
    }
  } catch (const vormakel::base::Failure& failure) {
    Fail(state, failure);
    return;
  }
  fs::remove(out);
  state.SetBytesProcessed(state.iterations() * bytes);
}

fs::path MakeScratchDir() {
  std::random_device random;
  for (;;) {
    const fs::path dir =
        fs::path("/dev/shm") / ("vormakel-bench-" + std::to_string(random()));
    if (fs::create_directory(dir)) return dir;
  }
}

bool Generate() {
  for (const std::string shape : kShapes) {
    const std::string command = std::string(VORMAKEL_PYTHON) + " " +
                                VORMAKEL_GENERATOR + " " + shape + " " +
                                std::to_string(kGeneratedMegabytes) + " -o " +
                                InputFor(shape).string();
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool generated = false;
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [DIR]\n", argv[0]);
    return 2;
  }
  if (argc == 2) {
    input_dir = argv[1];
  } else {
    input_dir = MakeScratchDir();
    generated = true;
    if (!Generate()) {
      fs::remove_all(input_dir);
      return 1;
    }
  }
  for (const std::string shape : kShapes) {
    benchmark::RegisterBenchmark(("ReadField/" + shape).c_str(), ReadAllFields,
                                 shape)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("CopyRecords/" + shape).c_str(),
                                 CopyAllRecords, shape)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (generated) {
    std::error_code ignored;
    fs::remove_all(input_dir, ignored);
  }
  return 0;
}
