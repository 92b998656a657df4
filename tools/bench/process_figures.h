// What a benchmark reads of a process tree from /proc: CPU time, resident
// size and proportional set size (shared pages divided among their users, so
// that a sum over several processes counts each page once).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace eg::bench {

struct ProcessInfo {
  int pid = 0;
  int parent = 0;
  std::string name;
  double cpu_seconds = 0;
  long rss_kib = 0;
  long pss_kib = 0;  // 0 where smaps_rollup cannot be read
};

std::optional<ProcessInfo> read_process(int pid);

// The process and every process below it.
std::vector<ProcessInfo> process_tree(int root);

struct TreeMemory {
  double rss_mib = 0;
  double pss_mib = 0;
};

TreeMemory sum_memory(const std::vector<ProcessInfo>& tree);
double tree_cpu(int root);

// One line per process and a total, for the reader of a benchmark's output.
void print_tree_memory(const std::vector<ProcessInfo>& tree, const char* when);

}  // namespace eg::bench
