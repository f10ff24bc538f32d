// The data channel in passive mode: the client connects to the server's data port. The address is
// always the one the pane's control connection reaches the server at, so a server cannot send the
// client to another host; the wait for the connection is bounded by the control's time-out.
#include "client/data_channel.h"
#include "net/sock_error.h"

namespace qftp {

bool DataChannel::Connect(const std::string& fileName, const std::string& address, int port,
                          DataSink& sink, int timeOut, std::string& error,
                          std::optional<DataProtection> protection) {
  error.clear();
  if (!CreateFile(fileName, sink)) return false;
  peer_ = address;
  protection_ = std::move(protection);
  try {
    ClientData.SetAddress(address);
    ClientData.SetPort(std::to_string(port));
    ClientData.SetTimeOut(timeOut);
    ClientData.Open();
  } catch (const ESockError& e) {
    Stop();
    error = e.what();
    return false;
  }
  return true;
}

void DataChannel::ClientDataConnect(TSocketBase& socket) {
  if (socket.LastError() != 0) {
    const std::string why = SockErrorMessage(socket.LastError(), sockmsg::kConnecting);
    Stop();
    if (OnConnectFailed) OnConnectFailed(why);
    return;
  }
  Connected(socket);
}

}  // namespace qftp
