// ClientSocket1Read / ClientSocket2Read: every reply on a pane's control connection is shown,
// logged and then, with the shared LastCmd/LastPane, turned into the next step of the running
// operation. P is the pane the reply came on.
//
//   Login     "220" USER, "331" PASS, "230" FEAT, "211" PORT, "200" LIST (MLSD where FEAT offers
//             it), "150" (data), "226" PWD, "257". A refused USER or PASS ends the connection.
//   Refresh   "250" (or "257" after MKD) TYPE A, "200" PORT, "200" LIST, then as the login.
//             Panes in passive mode send EPSV instead of PORT (passive_data.cpp).
//   Rename    "350" RNTO, "250" refresh.       View   "200" RETR; the file comes as data.
// Copies and folder deletes run as a queue of their own (copy_engine.h), which takes the replies
// to its commands before this chain sees them.
#include "client/ftp_client.h"
#include "client/pane_status.h"
#include "client/reply_fields.h"
#include "net/sock_error.h"
#include "platform/temp_file.h"
#include "platform/text.h"

namespace qftp {
namespace {

constexpr int kReadBlock = 4096;

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

// A feature line of FEAT's "211" names MLST (which brings MLSD) or MLSD.
bool OffersMlsd(const FtpReply& reply) {
  for (size_t i = 1; i + 1 < reply.lines.size(); ++i) {
    const std::string& line = reply.lines[i];
    if (line.empty() || line[0] != ' ') continue;
    const std::string feature = line.substr(1, line.find(' ', 1) - 1);
    if (EqualsNoCase(feature, "MLST") || EqualsNoCase(feature, "MLSD")) return true;
  }
  return false;
}

}  // namespace

void FtpClient::ClientSocketRead(int pane, TSocketBase& socket) {
  ReadReplies(pane, socket);
}

bool FtpClient::ReadReplies(int pane, TSocketBase& socket) {
  auto* conn = dynamic_cast<TClSocket*>(&socket);
  // An overflowed connection is being closed: nothing more of it is taken.
  if (!conn || conn->Replies().Overflowed()) return false;
  char buffer[kReadBlock];
  int got;
  try {
    got = socket.Recv(buffer, kReadBlock);
  } catch (const ESockError&) {
    // Reset: the socket is closed, its close notification follows and tells why.
    session_[Index(pane)].resetError = socket.LastError();
    return false;
  }
  if (got <= 0) return false;
  std::vector<FtpReply> replies = conn->Replies().Feed(std::string_view(buffer, got));
  const uint64_t generation = generation_[Index(pane)];
  for (const FtpReply& reply : replies) {
    // A modal box of an earlier reply may have let the user close or replace the connection:
    // what it sent after that belongs to nobody.
    if (generation != generation_[Index(pane)]) return true;
    int& awaiting = awaiting_[Index(pane)];
    if (awaiting > 0 && !reply.code.empty() && reply.code[0] != '1') --awaiting;
    HandleReply(pane, reply);
    // SECURITY: after "234" the server speaks TLS only. Anything that came with the "234" in
    // clear could be injected by whoever sits on the path, and would be taken as said on the
    // secured connection.
    if (generation == generation_[Index(pane)] && conn->TlsHandshaking() &&
        (&reply != &replies.back() || conn->Replies().Held() > 0)) {
      DropConnection(pane, "Connection closed: the server sent more after accepting AUTH TLS.");
      return true;
    }
  }
  if (deferredCopy_ && awaiting_[0] == 0 && awaiting_[1] == 0) StartCopy();
  if (generation == generation_[Index(pane)] && conn->Replies().Overflowed()) {
    DropConnection(pane, "Connection closed: the server sent a reply longer than " +
                             std::to_string(limits_.replyBytes) + " bytes.");
  }
  return true;
}

void FtpClient::HandleReply(int pane, const FtpReply& reply) {
  const int p = pane;
  if (engine_.TakeProgressReply(p, reply)) return;
  view_.SetReplyText(p, reply.Text());
  view_.SetAbortEnabled(false);
  for (const std::string& line : reply.lines) log_.AddToList(p, line);
  // A copy's queue takes the replies to its own commands.
  if (engine_.TakeReply(p, reply)) return;

  const std::string& code = reply.code;
  if (TlsStep(p, reply) || LoginStep(p, reply) || PaneStep(p, reply)) return;
  if (code == "220") {
    trail_[Index(p)].clear();
    ClientCommand(p, cmdUser);
  } else if (code == "331") {
    if (lastCmd_ == cmdUser) SendPassword(p);
  } else if (code == "230") {
    // Pane 2 starts its listing only for its own login: its "230" may come while the user acts
    // on pane 1.
    if (p == 1 || lastCmd_ == cmdUser) ClientCommand(p, cmdFeat);
  } else if (code == "250") {
    if (lastCmd_ == cmdChDir && lastPane_ == p) trail_[Index(p)].push_back(chDirName_);
    if (lastCmd_ == cmdMkDir || lastCmd_ == cmdRenameFrom || lastCmd_ == cmdDele ||
        lastCmd_ == cmdRmDir || lastCmd_ == cmdChDir) {
      ClientCommand(p, cmdListType);
    }
  } else if (code == "227" || code == "229") {
    // SECURITY: only the pane that was sent PASV or EPSV for a listing or a View is heard (a
    // copy's queue has taken the replies to its own).
    if ((lastCmd_ == cmdListPasv || lastCmd_ == cmdViewPasv) && lastPane_ == p) {
      PassiveReply(p, reply);
    }
  } else if (code == "150" || code == "125") {
    view_.SetAbortEnabled(true);
    const int transferPane = dataUse_ == DataUse::kView ? viewPane_ : dataPane_;
    if (dataUse_ != DataUse::kNone && transferPane == p) data_.TransferStarted();
  } else if (code == "200") {
    HandleOk(p);
  } else if (code == "350") {
    if (lastCmd_ == cmdRenameFrom) LogAndSend(p, "RNTO " + renameTo_);
  } else if (code == "257") {
    if (lastCmd_ == cmdMkDir || lastCmd_ == cmdRenameFrom || lastCmd_ == cmdRmDir ||
        lastCmd_ == cmdChDir) {
      ClientCommand(p, cmdListType);
    }
    view_.SetDirectoryText(p, QuotedDirectory(reply.lines.back()));
    // A copy's outcome stays in view once the destination has been listed again.
    if ((lastCmd_ == cmdListPort || lastCmd_ == cmdListPasv) && !afterListing_[Index(p)].empty()) {
      view_.SetReplyText(p, afterListing_[Index(p)]);
      afterListing_[Index(p)].clear();
    }
  } else if (code == "226") {
    if (lastCmd_ == cmdListPort || lastCmd_ == cmdListPasv) LogAndSend(p, "PWD");
  } else if (code == "221") {
    CloseControl(p);
    siteText_[Index(p)].clear();
    view_.SetSiteText(p, "");
    view_.SetReplyText(p, "Connection Closed");
    view_.SetDirectoryText(p, "");
    view_.OfferSaveSite(p, false);
    SetPaneStatus(p, pane_status::kNotConnected);
  } else if (!code.empty() && (code[0] == '4' || code[0] == '5')) {
    HandleRefusal(p, reply);
  }
}

void FtpClient::HandleRefusal(int p, const FtpReply& reply) {
  if (lastCmd_ == cmdListPort && reply.code == "425" && lastPane_ == p) {
    FallBackToPassive(p, false);
  } else if ((lastCmd_ == cmdListPasv || lastCmd_ == cmdViewPasv) && lastPane_ == p &&
             PassiveRefused(p, reply)) {
    // EPSV refused: PASV has gone instead.
  } else if (lastCmd_ == cmdListPort || lastCmd_ == cmdViewPort || lastCmd_ == cmdListPasv ||
             lastCmd_ == cmdViewPasv) {
    StopData();
  }
}

bool FtpClient::PaneStep(int p, const FtpReply& reply) {
  PaneSession& session = session_[Index(p)];
  if (session.draining) {
    // An abandoned active listing: only the NOOP's "200" says the server has done with it.
    if (reply.code == "200") {
      session.draining = false;
      ClientCommand(p, cmdListPasv);
    }
    return true;
  }
  if (reply.code[0] != '1' && lastCmd_ == cmdFeat && lastPane_ == p) {
    session.mlsd = reply.code == "211" && OffersMlsd(reply);
    StartListing(p);
    return true;
  }
  return false;
}

void FtpClient::HandleOk(int p) {
  if (lastCmd_ == cmdListPort) {
    SendListCommand(p);
  } else if (lastCmd_ == cmdListType) {
    StartListing(p);
  } else if (lastCmd_ == cmdViewPort) {
    LogAndSend(p, "RETR " + viewName_);
  }
}

void FtpClient::SendPassword(int pane) {
  const std::optional<QuickAddress>& quick = session_[Index(pane)].quick;
  std::string password = quick                  ? quick->password.value_or("")
                         : IsThisComputer(pane) ? thisComputer_->password
                                                : sites_.Password(siteText_[Index(pane)]);
  if (quick ? !quick->password : IsBlank(password)) {
    const uint64_t generation = generation_[Index(pane)];
    password = view_.InputBox("PASSWORD", "Enter password:", "", true).value_or("");
    if (generation != generation_[Index(pane)]) return;  // the connection went meanwhile
  }
  if (SendCommand(pane, "PASS " + password, "PASS *****")) {
    session_[Index(pane)].password = password;
  }
}

void FtpClient::DataComplete(bool cut) {
  const DataUse use = dataUse_;
  data_.Stop();
  dataUse_ = DataUse::kNone;
  if (use == DataUse::kListing) {
    ShowListing();
  } else if (use == DataUse::kView) {
    ShowView(cut);
  } else if (use == DataUse::kWalk) {
    engine_.WalkDataDone(cut);
  }
}

void FtpClient::ShowListing() {
  const ListingDecoder::Cut cut = listing_.WhyCut();
  std::vector<Entry>& entries = entries_[Index(dataPane_)];
  entries = listing_.TakeEntries();
  listing_ = ListingDecoder(limits_);
  ShapeListing(entries);
  view_.SetEntries(dataPane_, entries);
  if (cut == ListingDecoder::Cut::kNone) return;
  const std::string why = cut == ListingDecoder::Cut::kEntries
                              ? std::to_string(limits_.listingEntries) + " entries"
                              : std::to_string(limits_.listingBytes) + " bytes";
  const std::string message = "The listing was cut at " + why + ": the server sent more.";
  log_.AddToList(dataPane_, message);
  view_.ShowMessage(message);
}

void FtpClient::ShowView(bool cut) {
  const std::string path = data_.TempPath("dview.txt");
  // Only the head of the file is shown: the server is told to stop sending the rest.
  if (cut) LogAndSend(viewPane_, "ABOR");
  view_.ShowViewer(viewName_, path, cut);
  RemoveFile(path);
}

}  // namespace qftp
