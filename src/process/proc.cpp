/*
 * Answers questions about processes by reading /proc. Port ownership takes two steps: the TCP
 * tables give the inodes of listening sockets, and the descriptor links of the processes show who
 * holds one of them. Family questions rest on the stat file, whose parent, group and start time
 * feed the member, descendant and tree searches. Nothing is cached between calls, so processes may
 * come and go between two reads; one that cannot be read is left out or reported as absent.
 */
#include "process/proc.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tollbrook::process::proc {

namespace {

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole name must be a number: "12a" stops short of the end and "self" does not parse, so
  // both are refused.
  if (ec != std::errc() || ptr != end || value <= 0)
    return std::nullopt;
  return value;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Socket inodes of LISTEN entries in one /proc/net table: on the port, or
// on any port when none is given.
void listening_inodes(const std::string& table, std::optional<std::uint16_t> port,
                      std::set<std::string>& out) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    if (state != "0A")  // TCP_LISTEN
      continue;
    // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 1F90, which is
    // 8080.
    const auto colon = local.rfind(':');
    if (colon == std::string::npos)
      continue;
    unsigned value = 0;
    const std::string hex = local.substr(colon + 1);
    auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (ec == std::errc() && (!port || value == *port) && inode != "0")
      out.insert(inode);
  }
}

std::set<std::string> listening_inodes(std::optional<std::uint16_t> port) {
  std::set<std::string> inodes;
  // Both tables are needed, as a listener on an IPv6 socket shows up only in the second.
  listening_inodes("/proc/net/tcp", port, inodes);
  listening_inodes("/proc/net/tcp6", port, inodes);
  return inodes;
}

// Whether one of the process's descriptors is a socket among `inodes`.
bool holds_socket(pid_t pid, const std::set<std::string>& inodes) {
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fd_dir.c_str());
  if (dir == nullptr)
    return false;
  bool holds = false;
  while (!holds) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr)
      break;
    char target[64];
    const std::string link = fd_dir + "/" + entry->d_name;
    // readlink adds no terminator, so the length n bounds the text. The entries "." and ".." are
    // not links and fail here.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
      continue;
    const std::string_view text(target, static_cast<std::size_t>(n));
    // "socket:[12345]" has 14 characters; skipping 8 and taking 14 - 9 = 5 leaves "12345".
    holds = text.starts_with("socket:[") && text.ends_with("]") &&
            inodes.count(std::string(text.substr(8, text.size() - 9))) != 0;
  }
  ::closedir(dir);
  return holds;
}

}  // namespace

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr)
    return pids;
  while (dirent* entry = ::readdir(dir)) {
    if (auto pid = parse_pid(entry->d_name))
      pids.push_back(*pid);
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<pid_t> listening_pids(std::uint16_t port) {
  const std::set<std::string> inodes = listening_inodes(port);
  std::vector<pid_t> owners;
  // Without a listener the scan of all descriptors is spared.
  if (inodes.empty())
    return owners;
  const pid_t self = ::getpid();
  for (pid_t pid : all_pids()) {
    if (pid != self && holds_socket(pid, inodes))
      owners.push_back(pid);
  }
  return owners;
}

bool holds_listener(pid_t pid, std::optional<std::uint16_t> port) {
  const std::set<std::string> inodes = listening_inodes(port);
  return !inodes.empty() && holds_socket(pid, inodes);
}

std::optional<uid_t> owner_uid(pid_t pid) {
  struct stat info {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0)
    return std::nullopt;
  return info.st_uid;
}

std::optional<std::string> comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name))
    return std::nullopt;
  return name;
}

std::optional<std::string> executable(pid_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // A result that fills the buffer may have been cut, so it is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
    return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel adds this suffix once the file was unlinked, for example when the program was
  // replaced while running.
  if (target.ends_with(kDeleted))
    target.resize(target.size() - kDeleted.size());
  return target;
}

std::vector<std::string> cmdline(pid_t pid) {
  const std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    // A zero byte ends an argument: "a\0\0" gives "a" and an empty argument, which is kept.
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos)
      end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::optional<Stat> stat(pid_t pid) {
  const std::string raw = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks and parentheses: fields follow the last ')'.
  const auto close = raw.rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  std::istringstream fields(raw.substr(close + 1));
  std::string state;
  Stat out;
  long skip = 0;
  if (!(fields >> state >> out.ppid >> out.pgid) || state.empty())
    return std::nullopt;
  out.state = state.front();
  // session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime,
  // stime, cutime, cstime, priority, nice, num_threads, itrealvalue
  for (int i = 0; i < 16; ++i) {
    if (!(fields >> skip))
      return std::nullopt;
  }
  // After pid and name, three fields were read and sixteen skipped, so this is field 22: the start
  // time in clock ticks since boot.
  if (!(fields >> out.start_time))
    return std::nullopt;
  return out;
}

std::vector<pid_t> group_members(pid_t pgid) {
  std::vector<pid_t> members;
  for (pid_t pid : all_pids()) {
    if (auto s = stat(pid); s && s->pgid == pgid)
      members.push_back(pid);
  }
  return members;
}

std::vector<pid_t> descendants(pid_t root) {
  // Reading the parents once into a map spares the walk below a new scan of /proc per level.
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : all_pids()) {
    if (auto s = stat(pid))
      children.emplace(s->ppid, pid);
  }
  std::vector<pid_t> out;
  std::vector<pid_t> todo{root};
  // With 10 the parent of 11 and 11 of 12, a root of 10 gives 11, then 12; the root itself is not
  // added.
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

std::optional<ProcessId> identify(pid_t pid) {
  auto s = stat(pid);
  if (!s)
    return std::nullopt;
  return ProcessId{pid, s->start_time};
}

// Joins two searches, since each can miss some: a child that moved to another group is found by
// descent, an orphan given a new parent by its group.
std::vector<ProcessId> tree(pid_t leader) {
  std::vector<ProcessId> out;
  std::vector<pid_t> pids = descendants(leader);
  for (pid_t member : group_members(leader))
    pids.push_back(member);
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  for (pid_t pid : pids) {
    if (pid == leader)
      continue;
    // A process that ended since the scan has no stat left and drops out.
    if (auto id = identify(pid))
      out.push_back(*id);
  }
  return out;
}

bool ProcessId::still_same() const {
  auto s = stat(pid);
  // A reused pid carries a later start time, so pid and start time together name one process.
  return s && s->start_time == start_time;
}

}  // namespace tollbrook::process::proc
