#pragma once
// A throw-away PostgreSQL server of a test's own: a cluster made by initdb in a temporary
// folder, listening only on a Unix socket there (so tests running side by side never meet on
// a port), stopped and removed at the end. The server refuses to run as root: a test run as
// root runs it as the postgres user the server's package makes.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace px800::test {

class PgCluster {
 public:
  PgCluster() {
    bin_ = FindServerBin();
    if (bin_.empty()) {
      why_ =
          "no PostgreSQL server found (pg_config --bindir, /usr/lib/postgresql/*/bin): "
          "scripts/deps.sh installs it";
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "px800-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = "cannot make a temporary folder";
      return;
    }
    dir_ = pattern;
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("postgres");
      if (user == nullptr) {
        why_ = "running as root and there is no postgres user to run the server as";
        return;
      }
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      if (::chown(dir_.c_str(), uid_, gid_) != 0) {
        why_ = "cannot give the temporary folder to the postgres user";
        return;
      }
    }
    if (Run({bin_ + "/initdb", "-D", Data(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
             "--no-sync", "--no-locale"}) != 0) {
      why_ = "initdb failed: " + Log();
      return;
    }
    if (!Start()) why_ = "the server did not start: " + Log();
  }
  ~PgCluster() {
    // Also a server whose start was given up on but came up late.
    std::error_code ec;
    if (running_ || (!dir_.empty() && std::filesystem::exists(Data() + "/postmaster.pid", ec)))
      Stop();
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_, ec);
    }
  }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Empty when the server runs; else why there is none (a test then skips).
  const std::string& Unavailable() const { return why_; }

  // The address of its database, for libpq and for --db.
  std::string Url() const { return "postgresql:///postgres?host=" + dir_ + "&user=postgres"; }
  // An address where no server answers.
  std::string DeadUrl() const { return "postgresql:///postgres?host=" + dir_ + "/none"; }

  bool Start() {
    running_ = Run({bin_ + "/pg_ctl", "-D", Data(), "-l", dir_ + "/server.log", "-w", "-t", "60",
                    "-o", "-c listen_addresses='' -c fsync=off -k " + dir_, "start"}) == 0;
    return running_;
  }
  // Fast: the connections are cut, as when the database host restarts.
  bool Stop() {
    const bool stopped = Run({bin_ + "/pg_ctl", "-D", Data(), "-m", "fast", "-w", "stop"}) == 0;
    if (stopped) running_ = false;
    return stopped;
  }

  std::string Log() const {
    std::ifstream in(dir_ + "/commands.log");
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::ifstream server(dir_ + "/server.log");
    return text + std::string(std::istreambuf_iterator<char>(server), {});
  }

 private:
  std::string Data() const { return dir_ + "/data"; }

  static std::string FindServerBin() {
    const auto has = [](const std::string& dir) {
      return !dir.empty() && ::access((dir + "/initdb").c_str(), X_OK) == 0 &&
             ::access((dir + "/pg_ctl").c_str(), X_OK) == 0;
    };
    if (FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r")) {
      std::array<char, 512> line{};
      std::string dir = std::fgets(line.data(), line.size(), pipe) ? line.data() : "";
      ::pclose(pipe);
      while (!dir.empty() && (dir.back() == '\n' || dir.back() == ' ')) dir.pop_back();
      if (has(dir)) return dir;
    }
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      if (has(entry.path().string() + "/bin")) found.push_back(entry.path().string() + "/bin");
    }
    // The newest major version: /usr/lib/postgresql/15/bin before .../9/bin.
    const auto major = [](const std::string& bin) {
      return std::atoi(std::filesystem::path(bin).parent_path().filename().c_str());
    };
    std::sort(found.begin(), found.end(),
              [&major](const std::string& a, const std::string& b) { return major(a) < major(b); });
    return found.empty() ? std::string() : found.back();
  }

  // Runs a server program, as the postgres user when this is root; its output goes to the
  // folder's commands.log.
  int Run(std::vector<std::string> args) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int log = ::open((dir_ + "/commands.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) {
        if (uid_ != 0 && ::fchown(log, uid_, gid_) != 0) ::_exit(126);
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (uid_ != 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)
          ::_exit(126);
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string bin_;
  std::string dir_;
  std::string why_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
};

}  // namespace px800::test
