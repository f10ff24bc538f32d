/*
 * Tests DataProtection, which holds one session's state for PBSZ, PROT, SSCN and CPSV and decides
 * whether data connections are private and whether the client role applies to them. RunSteps
 * drives one object through a session in order and checks the reply and both flags after each
 * command, so every step depends on the ones before it. secured says the control connection is
 * protected, and allowed says the user may copy between servers.
 */
#include "server/data_protection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qftp {
namespace {

// One session's commands in order, each with the reply and the protection that follows it.
struct Step {
  std::string command, argument;
  bool secured, allowed;
  std::string reply;
  bool isPrivate, clientRole;
};

// Only PBSZ, PROT, SSCN, CPSV and PASV act here. CPSV marks the object only when there is no
// refusal. PASV gives no reply and only calls DataAddressChanged. An expected reply gets CR LF
// appended, and an empty one means no reply.
void RunSteps(DataProtection& p, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command + " " + s.argument);
    std::string_view reply;
    if (s.command == "PBSZ") reply = p.Pbsz(s.argument, s.secured);
    if (s.command == "PROT") reply = p.Prot(s.argument, s.secured);
    if (s.command == "SSCN") reply = p.Sscn(s.argument, s.allowed);
    if (s.command == "CPSV") {
      reply = p.CpsvRefusal(s.allowed);
      if (reply.empty()) p.MarkCpsv();
    }
    if (s.command == "PASV") p.DataAddressChanged();
    EXPECT_EQ(std::string(reply), s.reply.empty() ? "" : s.reply + "\r\n");
    EXPECT_EQ(p.Private(), s.isPrivate);
    EXPECT_EQ(p.ClientRole(), s.clientRole);
  }
}

TEST(DataProtectionTest, ExplicitSessionNeedsAuthThenPbszThenProt) {
  DataProtection p;
  // PBSZ and PROT need secured first, and PROT also needs an accepted PBSZ. PBSZ takes any
  // non-negative number and answers 0. PROT letters are read in any case: S and E get 536, unknown
  // letters get 504, and C turns Private off.
  RunSteps(p, {
                  {"PBSZ", "0", false, false, "503 AUTH TLS first", false, false},
                  {"PROT", "P", false, false, "503 AUTH TLS first", false, false},
                  {"PROT", "P", true, false, "503 PBSZ first", false, false},
                  {"PBSZ", "", true, false, "501 PBSZ takes a number", false, false},
                  {"PBSZ", "-1", true, false, "501 PBSZ takes a number", false, false},
                  {"PBSZ", "16384", true, false, "200 PBSZ=0", false, false},
                  {"PROT", "s", true, false, "536 Protection level not supported, use P or C",
                   false, false},
                  {"PROT", "E", true, false, "536 Protection level not supported, use P or C",
                   false, false},
                  {"PROT", "X", true, false, "504 Protection level not understood", false, false},
                  {"PROT", "p", true, false, "200 Protection level Private", true, false},
                  {"PROT", "C", true, false, "200 Protection level Clear", false, false},
                  {"PROT", "P", true, false, "200 Protection level Private", true, false},
              });
}

TEST(DataProtectionTest, ClientRoleOnlyForUsersWhoMayCopyBetweenServers) {
  DataProtection p;
  // Implicit sessions start private without PBSZ or PROT. SSCN without an argument only reports
  // the method. ON needs allowed, but OFF does not. Words other than ON and OFF, in any case, get
  // 501.
  p.SetImplicit();
  RunSteps(p, {
                  {"SSCN", "", true, true, "200 SSCN:SERVER METHOD", true, false},
                  {"SSCN", "ON", true, false,
                   "534 SSCN and CPSV need a user allowed server-to-server copies", true, false},
                  {"CPSV", "", true, false,
                   "534 SSCN and CPSV need a user allowed server-to-server copies", true, false},
                  {"SSCN", "OFF", true, false, "200 SSCN:SERVER METHOD", true, false},
                  {"SSCN", "yes", true, true, "501 SSCN ON or SSCN OFF", true, false},
                  {"SSCN", "on", true, true, "200 SSCN:CLIENT METHOD", true, true},
                  {"SSCN", "", true, true, "200 SSCN:CLIENT METHOD", true, true},
                  {"SSCN", "OFF", true, true, "200 SSCN:SERVER METHOD", true, false},
                  // CPSV: the client role for the connection it offers, until another address.
                  {"CPSV", "", true, true, "", true, true},
                  {"PASV", "", true, true, "", true, false},
                  // Implicit: PROT C needs no PBSZ first.
                  {"PROT", "C", true, true, "200 Protection level Clear", false, false},
              });
}

}  // namespace
}  // namespace qftp
