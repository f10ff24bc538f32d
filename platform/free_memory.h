// Gives the memory that the program has freed back to the system.
#pragma once

namespace qftp {

// The allocator keeps freed memory for later use, so a large freed structure (a listing of a
// million entries) would leave the program as large as it was. Call after such a free.
void ReturnFreedMemory();

}  // namespace qftp
