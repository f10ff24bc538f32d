// Start-up of Quenlow FTP. With a display it opens the main window; with --no-gui, or without a
// display, it runs the FTP server alone on the event loop until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/console_status.h"
#include "app/display_probe.h"
#include "app/run_as.h"
#include "app/run_window.h"
#include "net/data_port.h"
#include "net/sock_error.h"
#include "platform/config_dir.h"
#include "platform/event_loop.h"
#include "platform/ini_file.h"
#include "platform/signals.h"
#include "server/ftp_server.h"

namespace {

constexpr const char* kUsage =
    "Usage: quenlow-ftp [--no-gui] [--status] [--config-dir DIR]\n"
    "\n"
    "Quenlow FTP: an FTP server and a two-pane FTP client in one program. With a display it\n"
    "opens its window; without one it runs the FTP server alone.\n"
    "\n"
    "  --no-gui          run the FTP server alone, without a window; status rows and log lines\n"
    "                    go to standard output; stop it with Ctrl-C (SIGINT) or SIGTERM\n"
    "  --status          open the Server Connection Status window at start\n"
    "  --config-dir DIR  keep FTPS.INI, FTPC.INI, Welcome.FTP, Bye.FTP and VIVIR.LOG in DIR\n"
    "                    (default: $XDG_CONFIG_HOME/quenlow-ftp, or ~/.config/quenlow-ftp)\n"
    "  --help            show this text\n";

struct Options {
  bool noGui = false;
  bool showStatus = false;
  std::string configDir;
};

// Returns -1 to go on, or the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--no-gui") {
      options.noGui = true;
    } else if (arg == "--status") {
      options.showStatus = true;
    } else if (arg == "--config-dir" && i + 1 < argc) {
      options.configDir = argv[++i];
    } else if (arg.rfind("--config-dir=", 0) == 0) {
      options.configDir = arg.substr(std::strlen("--config-dir="));
    } else {
      std::fprintf(stderr, "quenlow-ftp: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  return -1;
}

// One line per message, each flushed at once: the journal takes standard output line by line.
void PrintLines(std::FILE* stream, const std::vector<std::string>& lines, const char* prefix) {
  for (const std::string& line : lines) std::fprintf(stream, "%s%s\n", prefix, line.c_str());
  std::fflush(stream);
}

int RunServer(const std::string& configDir) {
  qftp::EventLoop loop;
  qftp::ConsoleStatus status;
  qftp::DataPortCounter ports;
  qftp::TerminationSignals signals(loop, [&loop](int) { loop.Stop(); });
  qftp::FtpServer server(loop, configDir, status, ports);
  server.Log().echo = [](const std::string& line) {
    std::printf("log %s\n", line.c_str());
    std::fflush(stdout);
  };
  // The user to run as is looked up before anything is bound: an unknown one stops the start.
  const qftp::RunAsPlan runAs = qftp::PlanRunAs(server.Config());
  if (!runAs.error.empty()) {
    std::fprintf(stderr, "quenlow-ftp: %s\n", runAs.error.c_str());
    return 1;
  }
  try {
    server.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  PrintLines(stderr, server.Warnings(), "");
  PrintLines(stderr, runAs.warnings, "quenlow-ftp: ");
  const qftp::RunAsResult changed = qftp::ApplyRunAs(runAs, server, "");
  PrintLines(stdout, changed.said, "");
  PrintLines(stderr, changed.warnings, "quenlow-ftp: ");
  if (!changed.ok) return 1;
  std::printf("Quenlow FTP server listening on 0.0.0.0:%d\n", server.ListeningPort());
  std::fflush(stdout);

  loop.Run();
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int status = ParseOptions(argc, argv, options);
  if (status >= 0) return status;
  // A client that closes early must not kill the server through SIGPIPE, nor an upload beyond
  // the file size limit through SIGXFSZ: both come back as errors of the call instead.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  qftp::ConfigDirResult dir = qftp::ResolveConfigDir(options.configDir);
  if (!dir.error.empty()) {
    std::fprintf(stderr, "quenlow-ftp: %s\n", dir.error.c_str());
    return 1;
  }
  std::printf("Quenlow FTP configuration: %s\n", dir.path.c_str());
  std::fflush(stdout);
  if (!options.noGui) {
    if (qftp::DisplayAvailable()) return qftp::RunWindow(dir.path, options.showStatus, argc, argv);
    std::puts("No display: running the FTP server alone.");
  }
  return RunServer(dir.path);
}
