/*
 * Takes one snapshot of /proc and turns it into figures for a process and its descendants. Each
 * numeric directory is read into a record, the parent ids then decide which records belong to the
 * tree, and the sums and the printout work on that list. Nothing is kept between calls, so use
 * over a period is the difference of two snapshots.
 */
#include "process_figures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace eg::bench {
namespace {

// Takes the first line starting with key; atol skips the padding and stops at the unit, so "Pss:
// 120 kB" gives 120. The colon in the key keeps "Pss_Anon:" from matching. An unreadable file or
// absent key gives 0.
long field_kib(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

}  // namespace

std::optional<ProcessInfo> read_process(int pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream stat(dir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // A name may itself hold parentheses, so the last one closes it: "7 (a) b) S 1" yields "a) b".
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.name = line.substr(open + 1, close - open - 1);
  char state = 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt
  // majflt cmajflt utime stime ...
  std::sscanf(line.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
              &state, &info.parent, &utime, &stime);
  info.cpu_seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  info.rss_kib = field_kib(dir + "/status", "VmRSS:");
  info.pss_kib = field_kib(dir + "/smaps_rollup", "Pss:");
  return info;
}

std::vector<ProcessInfo> process_tree(int root) {
  std::vector<ProcessInfo> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that exits during the scan yields no record and is skipped.
    if (auto info = read_process(std::stoi(name))) all.push_back(*info);
  }
  std::set<int> in_tree{root};
  // A child may be listed before its parent, so passes repeat until one adds nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& p : all) {
      if (!in_tree.contains(p.pid) && in_tree.contains(p.parent))
        grew = in_tree.insert(p.pid).second;
    }
  }
  std::vector<ProcessInfo> tree;
  for (const auto& p : all) {
    if (in_tree.contains(p.pid)) tree.push_back(p);
  }
  return tree;
}

TreeMemory sum_memory(const std::vector<ProcessInfo>& tree) {
  TreeMemory total;
  for (const auto& p : tree) {
    total.rss_mib += p.rss_kib / 1024.0;
    total.pss_mib += p.pss_kib / 1024.0;
  }
  return total;
}

// Counts only processes alive now, so the total can drop when one exits.
double tree_cpu(int root) {
  double total = 0;
  for (const auto& p : process_tree(root)) total += p.cpu_seconds;
  return total;
}

void print_tree_memory(const std::vector<ProcessInfo>& tree, const char* when) {
  std::printf("Memory %s (resident / proportional):\n", when);
  for (const auto& p : tree) {
    std::printf("  %-22s pid %-7d %8.1f MiB %8.1f MiB\n", p.name.c_str(), p.pid, p.rss_kib / 1024.0,
                p.pss_kib / 1024.0);
  }
  const auto total = sum_memory(tree);
  // Width 20 spans the pid column, keeping totals under their figures.
  std::printf("  %-22s %20.1f MiB %8.1f MiB\n", "total", total.rss_mib, total.pss_mib);
}

}  // namespace eg::bench
