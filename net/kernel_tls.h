// Whether this kernel can encrypt TLS records itself (kTLS), so that a TLS connection may still
// send files with sendfile. Asked of the kernel, never assumed.
#pragma once

namespace qftp {

// Tries the "tls" upper layer protocol on a connected loopback socket once per process and
// remembers the answer.
bool KernelTlsAvailable();

}  // namespace qftp
