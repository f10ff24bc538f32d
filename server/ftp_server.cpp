#include "server/ftp_server.h"

#include <stdexcept>

#include "net/sock_error.h"
#include "platform/ini_file.h"
#include "server/ip_filter.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

// Connections that arrive together wait in the listen backlog until accepted; a short backlog
// would drop their handshakes and make clients retry a second later.
constexpr int kListenBacklog = 128;
// Connections accepted beyond MaxConns only to be told "421" and closed; past these the rest wait
// in the backlog until a place frees.
constexpr int kRefusalRoom = 16;
// Loop turns in which Stop lets the closed sessions be freed.
constexpr int kStopTurns = 3;

}  // namespace

FtpServer::FtpServer(EventLoop& loop, std::string configDir, StatusView& status,
                     DataPortCounter& ports)
    : loop_(loop),
      configDir_(std::move(configDir)),
      config_(configDir_ + "/" + ftps_keys::kFileName),
      tls_(loop, config_),
      privatePaths_(config_),
      paths_(privatePaths_),
      status_(status),
      ports_(ports),
      ServerSocket1(loop),
      ImplicitSocket1(loop) {
  for (TServerSocket* listener : {&ServerSocket1, &ImplicitSocket1}) {
    listener->SetAddress("0.0.0.0");
    listener->QueueLength = kListenBacklog;
  }
}

FtpServer::~FtpServer() {
  log_.Close();
}

void FtpServer::Start() {
  config_.WriteDefaultsIfMissing();
  IniFile(configDir_ + "/FTPC.INI", 0600).CreateEmpty();
  if (!config_.Load()) throw std::runtime_error("Unable to read " + config_.Path());
  warnings_ = config_.SettingProblems();
  log_.Open(configDir_ + "/VIVIR.LOG", config_.LogLevel());
  maxSessions_ = static_cast<int>(config_.MaxConns());
  // Both listeners together hold at most this many sessions (TServSocket counts both).
  ServerSocket1.MaxConnections = maxSessions_ + kRefusalRoom;
  ImplicitSocket1.MaxConnections = maxSessions_ + kRefusalRoom;
  ipFilter_ = config_.IPFilter();
  tls_.Start(configDir_);
  if (!tls_.Problem().empty()) warnings_.push_back(tls_.Problem());
  guard_.SetLimits({config_.BanAfter(), config_.BanMinutes(), config_.MaxConnsPerIP()});
  Listen();
  ListenImplicit();
}

void FtpServer::Listen() {
  try {
    ListenOnEveryAddress(ServerSocket1, config_.ListenPort());
  } catch (const ESockError& e) {
    // The socket error alone leaves a user guessing what to do about it.
    throw ESockError(std::string(e.what()) + ". To listen on another port, set ListenPort in the " +
                     "[Security] section of " + config_.Path() + " (0 takes any free port).");
  }
}

void FtpServer::ListenImplicit() {
  const int port = config_.ImplicitPort();
  if (port == 0 || ImplicitSocket1.Listening()) return;
  if (!tls_.Available()) {
    warnings_.push_back("ImplicitPort=" + std::to_string(port) +
                        " is not listened on: TLS is not available (" + tls_.Reason() + ")");
    return;
  }
  try {
    ListenOnEveryAddress(ImplicitSocket1, std::to_string(port));
  } catch (const ESockError& e) {
    warnings_.push_back(std::string(e.what()) + ". The implicit TLS port is set by ImplicitPort " +
                        "in the [Security] section of " + config_.Path() + ".");
  }
}

void FtpServer::ListenOnEveryAddress(TServerSocket& listener, const std::string& port) {
  SocketClass sessions{[this](TSockCtrl& owner) {
    return std::unique_ptr<TSocketBase>(new TServSocket(owner, *this));
  }};
  listener.SetPort(port);
  // One dual-stack socket serves IPv6 and IPv4 peers; a system without IPv6 gets IPv4 alone.
  listener.SetAddress("::");
  try {
    listener.Listen(sessions);
    return;
  } catch (const ESockError&) {
    TSocketBase* socket = listener.SocketIfAny();
    int error = socket ? socket->LastError() : 0;
    if (error != sockerr::kAfNoSupport && error != sockerr::kAddrNotAvail) throw;
  }
  listener.SetAddress("0.0.0.0");
  listener.Listen(sessions);
}

void FtpServer::Disable() {
  ServerSocket1.Close();
  ImplicitSocket1.Close();
}

void FtpServer::Enable() {
  if (!Listening()) Listen();
  ListenImplicit();
}

void FtpServer::Stop() {
  Disable();
  // Each closed session is freed by the listener when its close notification is handled, on a
  // later turn, and what the session owned closes with it. The turns wait for nothing: every
  // close has been posted already. Sockets the caller closed just before are served too.
  for (int turn = 0; turn < kStopTurns; ++turn) loop_.DispatchReady();
}

int FtpServer::ListeningPort() {
  TSocketBase* listener = ServerSocket1.SocketIfAny();
  if (!listener || listener->Handle() == -1) return 0;
  return listener->LocalPort();
}

int FtpServer::ImplicitListeningPort() {
  TSocketBase* listener = ImplicitSocket1.SocketIfAny();
  if (!listener || listener->Handle() == -1) return 0;
  return listener->LocalPort();
}

const PrivateAccount& FtpServer::OpenPrivateAccount(std::string user, std::string_view home) {
  auto account = std::make_unique<PrivateAccount>(std::move(user), home);
  privatePaths_.SetAccount(account.get());
  private_ = std::move(account);
  return *private_;
}

bool FtpServer::IPFilterTest(const std::string& address) const {
  return qftp::IPFilterTest(ipFilter_, address);
}

}  // namespace qftp
