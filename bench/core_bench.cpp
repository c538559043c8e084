// Hot helpers of the core library: the log quoting and the progress queue.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "core/bounded_queue.h"
#include "core/text.h"

namespace {

using namespace corvane::core;

void BM_QuoteMixedText(benchmark::State& state) {
  const std::string body =
      R"({"message":"Credenciais inválidas","code":401,"detail":"linha\tcom\ttabs"})"
      "\n açúcar 龍 🐉 \xff";
  for (auto _ : state) benchmark::DoNotOptimize(quote(body));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_QuoteMixedText);

void BM_TrimAndLower(benchmark::State& state) {
  const std::string code = "  \u00a0PT-BR\t ";
  for (auto _ : state) benchmark::DoNotOptimize(toLower(trimView(code)));
}
BENCHMARK(BM_TrimAndLower);

// One producer, one consumer through a 512-entry queue, as the update progress flows.
void BM_QueueHandOff(benchmark::State& state) {
  for (auto _ : state) {
    BoundedQueue<int> q(512);
    std::thread consumer([&] {
      while (q.pop()) {
      }
    });
    for (int i = 0; i < 10000; ++i) q.push(i);
    q.close();
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_QueueHandOff);

}  // namespace
