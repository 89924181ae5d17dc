// Cost of the per-block work of the link layer on the largest frame the host builds, with a
// plain byte-sum loop over the same bytes as the reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "wire/FrameCodec.hpp"

namespace {

using px800::wire::kMaxHostFrame;

std::vector<std::uint8_t> RandomFrame() {
  std::mt19937 random(4170);
  std::vector<std::uint8_t> bytes(kMaxHostFrame);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

void SetThroughput(benchmark::State& state, std::size_t bytesPerIteration) {
  const auto total = static_cast<double>(state.iterations() * bytesPerIteration);
  state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
}

// The reference: one byte a step, as plain as it gets.
std::uint32_t ByteSum(const std::uint8_t* p, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

void BM_ByteSum(benchmark::State& state) {
  const auto bytes = RandomFrame();
  for (auto _ : state) {
    const std::uint8_t* data = bytes.data();
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(ByteSum(data, bytes.size()));
  }
  SetThroughput(state, bytes.size());
}

void BM_FrameCrc16(benchmark::State& state) {
  const auto bytes = RandomFrame();
  for (auto _ : state) {
    const std::uint8_t* data = bytes.data();
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(px800::wire::FrameCrc16({data, bytes.size()}));
  }
  SetThroughput(state, bytes.size());
}

void BM_EncodeFrame(benchmark::State& state) {
  const auto bytes = RandomFrame();
  std::vector<std::uint8_t> wire(px800::wire::EncodedSizeLimit(bytes.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(px800::wire::EncodeFrame(bytes, wire));
    benchmark::ClobberMemory();
  }
  SetThroughput(state, bytes.size());
}

void BM_DecodeFrame(benchmark::State& state) {
  const auto bytes = RandomFrame();
  std::vector<std::uint8_t> wire(px800::wire::EncodedSizeLimit(bytes.size()));
  const std::size_t wireLength = px800::wire::EncodeFrame(bytes, wire);
  std::vector<std::uint8_t> raw(wire.size());
  std::vector<std::uint8_t> out(bytes.size());
  for (auto _ : state) {
    // The decoder consumes its input; the copy is part of what a receive costs anyway.
    std::copy_n(wire.begin(), wireLength, raw.begin());
    std::size_t rawLength = wireLength;
    std::size_t outLength = 0;
    benchmark::DoNotOptimize(px800::wire::DecodeFrame(raw, rawLength, out, outLength));
    benchmark::ClobberMemory();
  }
  SetThroughput(state, bytes.size());
}

// One block's round: encode the frame, decode it again, check its value.
void BM_EncodeDecodeFrame(benchmark::State& state) {
  auto bytes = RandomFrame();
  std::vector<std::uint8_t> wire(px800::wire::EncodedSizeLimit(bytes.size()));
  std::vector<std::uint8_t> out(bytes.size());
  for (auto _ : state) {
    std::size_t wireLength = px800::wire::EncodeFrame(bytes, wire);
    std::size_t outLength = 0;
    benchmark::DoNotOptimize(px800::wire::DecodeFrame(wire, wireLength, out, outLength));
    benchmark::ClobberMemory();
  }
  SetThroughput(state, bytes.size());
}

BENCHMARK(BM_ByteSum);
BENCHMARK(BM_FrameCrc16);
BENCHMARK(BM_EncodeFrame);
BENCHMARK(BM_DecodeFrame);
BENCHMARK(BM_EncodeDecodeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
